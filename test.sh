#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test: unit, headless screen and end-to-end in a pseudo-terminal;
# then builds the Debian package and checks it.
set -euo pipefail
cd "$(dirname "$0")"

tools/install-packages.sh g++ cmake make pkg-config libgtest-dev libgmock-dev libvterm-dev
tools/install-packages.sh python3  # the CSV export is read back through Python's csv module
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON >/dev/null
cmake --build build-test -j "$(nproc)"
cd build-test
ctest --output-on-failure -j "$(nproc)"
cd ..
tools/check-package.sh  # builds the Debian package and checks it unpacked, with lintian
