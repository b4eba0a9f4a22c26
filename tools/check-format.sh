#!/usr/bin/env bash
# Checks that every C++ source of the tree is as clang-format (with the
# tree's .clang-format) would write it; names the files that are not.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/dev/null; then
  clang-format --dry-run "${sources[@]}" 2>&1 | grep -o '^[^:]*:[0-9]' | cut -d: -f1 | sort -u |
    sed 's/$/: not as clang-format writes it/' >&2
  exit 1
fi
