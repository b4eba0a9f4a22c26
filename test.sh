#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test: unit, headless screen and end-to-end in a pseudo-terminal;
# it also builds the Debian package and checks it.
set -euo pipefail
cd "$(dirname "$0")"

# ncurses-term: the terminal descriptions beyond the basic ones (putty), which
# the renderer is tested against. The X packages and the font: the main menu
# in a real xterm, checked from a screenshot. python3: the CSV export is read
# back through Python's csv module.
tools/install-packages.sh g++ cmake make pkg-config libncurses-dev libgtest-dev libgmock-dev libvterm-dev \
  ncurses-term xvfb xauth xterm xdotool imagemagick fonts-dejavu-core clang-format python3
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON >/dev/null
cmake --build build-test -j "$(nproc)"
tools/check-package.sh  # builds the Debian package and checks it unpacked, with lintian
cd build-test
ctest --output-on-failure -j "$(nproc)"
