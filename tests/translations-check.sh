#!/usr/bin/env bash
# Every text marked for translation in the sources is in each translation file and finished there:
# lupdate brings copies of translations/*.ts up to date with the sources, and any message it leaves
# unfinished (a new text, or one never translated) fails the check, named with its file.
# Usage: translations-check.sh SOURCE_DIR LUPDATE
set -euo pipefail
source_dir=$1
export LUPDATE=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir"/translations/orvane_*.ts "$work"/
"$source_dir"/scripts/update-translations.sh "$source_dir" "$work"
failed=0
for ts in "$work"/orvane_*.ts; do
    name=$(basename "$ts")
    # The source of each unfinished message (a message's lines run from <message to </message>).
    unfinished=$(awk '/<message/ {source = ""; open = 1}
                      open && /<source>/ {line = $0; sub(/.*<source>/, "", line); sub(/<\/source>.*/, "", line); source = line}
                      open && /type="unfinished"/ {print "  " source}
                      /<\/message>/ {open = 0}' "$ts")
    count=$(grep -c '<message' "$ts" || true)
    if [ -n "$unfinished" ]; then
        echo "$name: not translated (missing from translations/$name or unfinished there):"
        echo "$unfinished"
        failed=1
    else
        echo "$name: $count texts, all translated"
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "Run scripts/update-translations.sh, translate what it added, and commit the .ts files."
fi
exit "$failed"
