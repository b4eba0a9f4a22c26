#!/usr/bin/env bash
# Builds both programs, lays out a demo shop in ./demo-shop (the data files
# with the update program beside them as zkupd.exe) and runs the main menu there.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-packages.sh g++ cmake make pkg-config libncurses-dev
echo "building…"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null

# The set-up links demo-shop/zkupd.exe to build/bin/zkupd; data files only the first time.
if [ -f demo-shop/VEND.DAT ]; then data=; else data=--demo; fi
build/bin/zkshop --setup demo-shop $data >/dev/null
cd demo-shop
exec ../build/bin/zkmenu
