#!/usr/bin/env bash
# The main menu in a real xterm: tools/xterm-screens.sh takes the
# screenshots, and a few cells are read back: the box's blue, a hot letter's
# yellow, and the box's top line drawn (the font has the glyph).
#
#   tests/screens/xterm_screens_test.sh BIN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/screen-cells.sh"

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
"$here/../../tools/xterm-screens.sh" "$1" "$shots" >/dev/null

menu=$shots/main-menu.png
failed=0
not() { ! "$@"; }
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failed=1
  fi
}
check "blank inside the box (row 12, column 40) is blue" cell_is_blue "$menu" 12 40
check "hot letter I (row 7, column 23) is yellow" cell_has_yellow "$menu" 7 23
check "the box's top line (row 5, column 15) is drawn" cell_has_horizontal_line "$menu" 5 15
check "outside the box (row 0, column 0) is not blue" not cell_is_blue "$menu" 0 0
exit $failed
