#!/usr/bin/env bash
# Builds the Debian package of the suite from the tree into BUILD_DIR
# (default build-package/), with Debian's hardening flags, and prints the
# package's path. The files in the package carry the time of the last commit
# (SOURCE_DATE_EPOCH, unless set; outside a git checkout, the time they were
# built), so that two builds of one commit give the same package byte for byte.
#   tools/build-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-package}

tools/install-packages.sh g++ cmake make pkg-config libncurses-dev dpkg-dev file >&2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && last_commit=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$last_commit
fi
# Debian's flags decide the optimisation (not CMake's -O3 for Release). The
# package's programs are stripped, so their debugging information (-g) would
# be compiled only to be thrown away.
cxxflags=$(dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$)/ /')
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DZK_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCMAKE_CXX_FLAGS="$cxxflags $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
# What the package holds, not the benchmarks.
cmake --build "$build_dir" -j "$(nproc)" --target package_contents >/dev/null
rm -f "$build_dir"/*.deb
# What cpack says is shown only when it fails.
if ! said=$(cd "$build_dir" && cpack -G DEB 2>&1); then
  echo "$said" >&2
  exit 1
fi
realpath "$build_dir"/*.deb
