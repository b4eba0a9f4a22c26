#!/usr/bin/env bash
# Shows the main menu and the UPDATE MENU in a real xterm on a virtual X
# server and saves a screenshot of each as main-menu.png and update-menu.png.
#
#   tools/xterm-screens.sh [BIN_DIR [OUT_DIR]]     (build/bin, docs/screens)
#
# Needs xvfb, xterm, xdotool, imagemagick and fonts-dejavu-core (DejaVu Sans
# Mono has the box-drawing glyphs). Every wait is bounded: a broken setup
# fails within a minute instead of hanging.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside-x ]; then
  bin=$(cd "${1:-build/bin}" && pwd)
  mkdir -p "${2:-docs/screens}"
  out=$(cd "${2:-docs/screens}" && pwd)
  exec timeout 60 xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" "$0" --inside-x "$bin" "$out"
fi
bin=$2
out=$3
source "$here/screen-cells.sh"

work=$(mktemp -d)
xterm_pid=
cleanup() {
  [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/zkshop" "$work/shop" >/dev/null
cp "$bin/zkupd" "$work/shop/zkupd.exe"

cd "$work/shop"
xterm -fa "DejaVu Sans Mono" -fs 11 -geometry 80x25+0+0 -b 0 -bw 0 -tn xterm-256color \
  -xrm 'XTerm*cursorBlink: false' -e "$bin/zkmenu" &
xterm_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$xterm_pid" | head -n 1)
# Keys go to the window under the pointer (no window manager here).
xdotool mousemove --sync 100 100

# Takes screenshots until the cell (row, col) is blue, at most 10 seconds.
shoot_when_blue() {
  local image=$1 row=$2 col=$3
  for _ in $(seq 50); do
    import -window "$window" "$work/shot.png"
    if cell_is_blue "$work/shot.png" "$row" "$col"; then
      sleep 0.2  # the rest of the frame
      import -window "$window" "$work/shot.png"
      convert "$work/shot.png" -strip +dither -colors 16 "PNG8:$out/$image"
      return
    fi
    sleep 0.2
  done
  echo "xterm-screens: the screen for $image did not appear" >&2
  exit 1
}

shoot_when_blue main-menu.png 12 40  # inside the menu box
xdotool key U
shoot_when_blue update-menu.png 0 0  # the update program's screen is blue to the corner
echo "xterm-screens: $out/main-menu.png $out/update-menu.png"
