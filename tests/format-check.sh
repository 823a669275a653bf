#!/usr/bin/env bash
# Every C++ source and header follows .clang-format.
set -euo pipefail
cd "$1"
tool=$(command -v clang-format-14 || command -v clang-format)
git ls-files '*.cpp' '*.h' | xargs "$tool" --style=file --dry-run --Werror
echo "format: $(git ls-files '*.cpp' '*.h' | wc -l) files follow .clang-format"
