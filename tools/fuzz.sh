#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes one target or all of them (all at
# once, one process each) for the given number of seconds.
#
#   tools/fuzz.sh TARGET|all SECONDS [LIBFUZZER OPTION...]
#
# Targets are the fuzz/<target>_fuzz.cpp files. Each starts from its seed
# corpus in fuzz/corpus/<target>/ and what earlier runs found, kept in
# build-fuzz/corpus/<target>/; an input that breaks an invariant or crashes
# is saved in build-fuzz/findings/<target>/ (emptied at the start of each
# run) and the run goes on until its time is up. The log is build-fuzz/logs/<target>.log. At the end, each
# target's executions and findings are listed; the exit status is 1 when
# anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=($(cd fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||'))
if [ $# -lt 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh TARGET|all SECONDS [LIBFUZZER OPTION...]" >&2
  echo "targets: ${all_targets[*]}" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
extra_options=("$@")

if [ "$target" = all ]; then
  targets=("${all_targets[@]}")
elif [ -f "fuzz/${target}_fuzz.cpp" ]; then
  targets=("$target")
else
  echo "no fuzz target $target (fuzz/${target}_fuzz.cpp)" >&2
  exit 2
fi

tools/install-packages.sh clang libclang-rt-dev cmake make pkg-config libncurses-dev
build=$PWD/build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_FUZZ=ON -DZK_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target "${targets[@]/#/fuzz_}"

# The targets' scratch files on a memory file system, where there is one:
# the file layer makes every write durable, which a disk makes slow.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Reports of the sanitizers end the run at once and leave the input.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target for `seconds`: libFuzzer stops at a finding, so it is started
# again, on the corpus it has grown, until the time is up.
fuzz_one() {
  local name=$1 corpus=$build/corpus/$1 findings=$build/findings/$1 log=$build/logs/$1.log
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$build/logs"
  : >"$log"
  # Lines longer than a block of the file layer's reads need longer inputs.
  local max_len=4096
  [ "$name" = data_file ] && max_len=20000
  local deadline=$((SECONDS + seconds)) left
  while left=$((deadline - SECONDS)); [ "$left" -gt 0 ]; do
    "$build/bin/fuzz_$name" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$findings/" "${extra_options[@]}" \
      "$corpus" "$PWD/fuzz/corpus/$name" >>"$log" 2>&1 || true
  done
}

for name in "${targets[@]}"; do
  fuzz_one "$name" &
done
wait

status=0
printf '%-14s %14s %9s\n' target executions findings
for name in "${targets[@]}"; do
  executions=$(awk -F: '/^stat::number_of_executed_units/ { n += $NF } END { print n + 0 }' "$build/logs/$name.log")
  found=$(find "$build/findings/$name" -type f | wc -l)
  printf '%-14s %14s %9s\n' "$name" "$executions" "$found"
  [ "$found" -eq 0 ] || status=1
done
exit $status
