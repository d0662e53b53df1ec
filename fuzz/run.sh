#!/usr/bin/env bash
# Runs one fuzzer for a while, building it first where need be (clang's libFuzzer):
#   fuzz/run.sh encoder|decoder [SECONDS] [BUILD_DIR]
# SECONDS defaults to 60, BUILD_DIR to build-fuzz. The inputs it finds go into
# BUILD_DIR/corpus/FUZZER, and a failing one into BUILD_DIR/artifacts; the seed corpus in
# fuzz/corpus/FUZZER is read, never written, so the clone stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzzer=${1:?"which fuzzer: encoder or decoder"}
seconds=${2:-60}
build=${3:-build-fuzz}
case "$fuzzer" in
  encoder | decoder) ;;
  *)
    echo "fuzz/run.sh: no fuzzer '$fuzzer': encoder or decoder" >&2
    exit 2
    ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DTOLV_FUZZ=ON -DTOLV_TESTS=OFF -DTOLV_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target "${fuzzer}_fuzzer" >/dev/null

corpus="$build/corpus/$fuzzer"
artifacts="$build/artifacts/"
mkdir -p "$corpus" "$artifacts"
log="$build/$fuzzer.log"
if ! "$build/fuzz/${fuzzer}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts" "$corpus" "fuzz/corpus/$fuzzer" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "$fuzzer fuzzer failed: the input is in $artifacts" >&2
  exit 1
fi
echo "$fuzzer fuzzer: $(grep -E 'stat::number_of_executed_units' "$log") in $seconds s"
