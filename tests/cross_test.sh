#!/usr/bin/env bash
# The tools, the library and the C example built for another architecture give, run under
# qemu-user, the same bytes, messages, findings, faults and exit statuses as the native build:
#   cross_test.sh SOURCE_DIR NATIVE_BUILD CROSS_BUILD ARCH
# ARCH is the Debian cross compiler's prefix: aarch64 or s390x (big-endian).
set -euo pipefail
source_dir=$(realpath "$1")
native_build=$(realpath "$2")
cross_build=$(realpath "$3")
arch=$4
triple=$arch-linux-gnu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QEMU_LD_PREFIX=/usr/$triple

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What it runs, built first in both builds, which must be configured already (the README's
# documents say how).
for build in "$native_build" "$cross_build"; do
  [ -f "$build/CMakeCache.txt" ] || fail "$build is no configured build"
done
cmake --build "$native_build" -j2 --target tolvpack tolvunpack tolvcheck tolv_static make_corpus \
  >/dev/null
cmake --build "$cross_build" -j2 --target tolvpack tolvunpack tolvcheck tolv_static >/dev/null

# The C example, built against the cross-built static library.
"$triple-gcc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$source_dir/include" \
  "$source_dir/examples/list_pages.c" "$cross_build/libtolv.a" -o "$cross_build/list_pages" ||
  fail "the C example does not build for $arch"
gcc -std=c99 -Wall -Wextra -pedantic -Werror -I"$source_dir/include" \
  "$source_dir/examples/list_pages.c" "$native_build/libtolv.a" -o "$native_build/list_pages"

# The page sources: the example, generated ones with every trouble of the format mixed in, the
# same with bytes of 0x80 and above, and a few that authors get wrong.
inputs=$scratch/inputs
mkdir "$inputs"
cp "$source_dir/examples/pages.txt" "$inputs/example.txt"
"$native_build/make_corpus" 400000 1 >"$inputs/corpus1.txt"
"$native_build/make_corpus" 300000 2 >"$inputs/corpus2.txt"
tr 'a-h' '\200-\207' <"$inputs/corpus1.txt" >"$inputs/high.txt"
printf '\n  AB  CD\nrow1\n`\nP1 Title\rRow one\rRow two\r`\rP2\rX\r' >"$inputs/misread.txt"
printf 'P1\nCaf\xc3\xa9 \xe2\x80\x94 open\n`\nP2\nok\n' >"$inputs/utf8.txt"
printf '' >"$inputs/empty.txt"

# run DIR TOOLS... : each tool on each input in DIR, every output kept: standard output and error,
# exit status, and the files it writes. A record file is damaged on purpose for the faults.
run_all() {
  local dir=$1 runner=$2 tools=$3
  mkdir -p "$dir"
  cp "$inputs"/* "$dir/"
  cd "$dir"
  for source in *.txt; do
    local name=${source%.txt}
    local status=0
    $runner "$tools/tolvpack" "$source" >"$name.pack.out" 2>"$name.pack.err" || status=$?
    echo "$status" >"$name.pack.status"
    [ -f "$name.bin" ] || continue
    head -c 700 "$name.bin" >"$name.cut.bin"
    for records in "$name.bin" "$name.cut.bin"; do
      for mode in "" -t -l --html; do
        status=0
        $runner "$tools/tolvunpack" $mode "$records" >"$records$mode.unpack.out" \
          2>"$records$mode.unpack.err" || status=$?
        echo "$status" >"$records$mode.unpack.status"
      done
      status=0
      $runner "$tools/list_pages" "$records" >"$records.list_pages.out" 2>/dev/null || status=$?
      echo "$status" >"$records.list_pages.status"
    done
    for mode in "" --html; do
      status=0
      $runner "$tools/tolvcheck" $mode "$source" >"$name$mode.check.out" 2>"$name$mode.check.err" ||
        status=$?
      echo "$status" >"$name$mode.check.status"
    done
  done
  cd - >/dev/null
}

run_all "$scratch/native" "" "$native_build"
run_all "$scratch/$arch" "qemu-$arch" "$cross_build"
if ! diff -r "$scratch/native" "$scratch/$arch" >"$scratch/diff" 2>&1; then
  head -c 4000 "$scratch/diff"
  fail "$arch gives other outputs than the native build"
fi
echo "$arch: $(find "$scratch/native" -type f | wc -l) files the same as the native build's"
