#!/usr/bin/env bash
# Brings the translation files up to date with the texts marked in the sources: new texts are added
# unfinished, texts no longer in the code are kept as vanished. Usage:
#   scripts/update-translations.sh [SOURCE_DIR [TS_FOLDER]]
# TS_FOLDER defaults to SOURCE_DIR/translations; the translation check passes a copy of it.
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/..}" && pwd)
ts_dir=${2:-$source_dir/translations}
lupdate=${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
# The core's Translate and the windows' Translated take QCoreApplication::translate's arguments.
options=(-silent -locations none -no-ui-lines -tr-function-alias translate+=Translate,translate+=Translated)
for ts in "$ts_dir"/orvane_*.ts; do
    case $(basename "$ts") in
        orvane_en.ts) "$lupdate" "${options[@]}" -pluralonly -target-language en "$source_dir/src" -ts "$ts" ;;
        *) "$lupdate" "${options[@]}" "$source_dir/src" -ts "$ts" ;;
    esac
done
