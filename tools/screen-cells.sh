# Reading the cells of a screenshot of an 80 x 25 terminal window, for
# tools/xterm-screens.sh and its test. Source it; every function takes the
# image and a cell's row and column (from 0).

# The pixels of the cell, one "red green blue" line each (0-255), row by row.
cell_pixels() {
  local image=$1 row=$2 col=$3 width height
  read -r width height < <(identify -format '%w %h\n' "$image")
  local cell_width=$((width / 80)) cell_height=$((height / 25))
  convert "$image" -crop "${cell_width}x${cell_height}+$((col * cell_width))+$((row * cell_height))" \
    +repage -depth 8 txt:- |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p'
}

# Succeeds when most pixels of the cell are blue (the PC's blue background).
cell_is_blue() {
  cell_pixels "$@" | awk '{ n++; if ($3 >= 128 && $1 <= 64 && $2 <= 64) blue++ } END { exit !(n > 0 && blue * 2 > n) }'
}

# Succeeds when the cell shows yellow strokes (a bright yellow letter).
cell_has_yellow() {
  cell_pixels "$@" | awk '$1 >= 180 && $2 >= 180 && $3 <= 100 { found = 1 } END { exit !found }'
}

# Succeeds when the cell shows a horizontal line across its middle and
# nothing light near its top or bottom (a box line, not a missing-glyph box).
cell_has_horizontal_line() {
  local width
  width=$(identify -format '%w' "$1")
  cell_pixels "$@" | awk -v w=$((width / 80)) '
    { light = ($1 >= 150 && $2 >= 150 && $3 >= 150); row = int((NR - 1) / w); rows = row + 1
      lit[row] += light }
    END {
      for (r = 0; r < rows; r++) {
        if (lit[r] * 4 >= w * 3) { if (r >= rows / 4 && r < rows * 3 / 4) middle = 1; else edge = 1 }
      }
      exit !(middle && !edge)
    }'
}
