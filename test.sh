#!/usr/bin/env bash
# Builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test: unit, headless screen and end-to-end in a
# pseudo-terminal. Beside them it builds the Debian package with g++ and checks
# it; its report follows the tests'. Two compilers, two sets of warnings.
set -euo pipefail
cd "$(dirname "$0")"

# ncurses-term: the terminal descriptions beyond the basic ones (putty), which
# the renderer is tested against. The X packages and the font: the main menu
# in a real xterm, checked from a screenshot. python3: the CSV export is read
# back through Python's csv module. The package check's own: lintian and the
# manual page tools. clang and its sanitizer runtime: the test build, which
# clang compiles in about half the CPU time g++ takes.
tools/install-packages.sh g++ clang libclang-rt-dev cmake make pkg-config libncurses-dev libgtest-dev \
  libgmock-dev libvterm-dev ncurses-term xvfb xauth xterm xdotool imagemagick fonts-dejavu-core clang-format \
  python3 dpkg-dev file lintian mandoc man-db groff-base ninja-build
# New build trees are built with Ninja: a build with nothing to do takes it a
# fraction of a second, where make takes seconds. Existing ones keep theirs.
export CMAKE_GENERATOR=Ninja
# The compiler's memory in transparent huge pages, where the kernel offers
# them on request: a fifth fewer page faults, and a tenth less CPU time. The
# sanitizers' allocator in the tests ignores it.
export GLIBC_TUNABLES=glibc.malloc.hugetlb=1
# A tree another compiler built is made anew: told of a new compiler, CMake
# empties its cache and would forget the options below.
if [ -d build-test ] && ! grep -qs 'CMAKE_CXX_COMPILER_ID "Clang"' build-test/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  echo "build-test/ was built by another compiler: building it anew with clang"
  rm -rf build-test
fi
cmake -S . -B build-test -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_TESTS=ON >/dev/null

package_report=$(mktemp)
trap 'rm -f "$package_report"' EXIT
tools/check-package.sh >"$package_report" 2>&1 &
package_check=$!

tests=0
cmake --build build-test -j "$(nproc)" && (cd build-test && ctest --output-on-failure -j "$(nproc)") || tests=$?
package=0
wait "$package_check" || package=$?
cat "$package_report"
[ "$tests" -eq 0 ] && [ "$package" -eq 0 ]
