#!/usr/bin/env bash
# The C loading example lists a record file exactly as tolvunpack -l does, reads on past the same
# faulty bodies and stops at the same faulty framing. Usage: c_example_test.sh LIST_PAGES TOLVPACK TOLVUNPACK EXAMPLE_SOURCE
set -euo pipefail
list_pages=$1
tolvpack=$2
tolvunpack=$3
source=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cp "$source" "$scratch/pages.txt"
(cd "$scratch" && "$tolvpack" pages.txt >/dev/null)
"$list_pages" "$scratch/pages.bin" >"$scratch/c.out"
"$tolvunpack" -l "$scratch/pages.bin" >"$scratch/tool.out"
cmp -s "$scratch/c.out" "$scratch/tool.out" || fail "listings differ: $(diff "$scratch/c.out" "$scratch/tool.out")"

# A title of a space, a tab and a backslash, a record with a skip of 0, one that is good, and one
# too short.
printf '\x06\x00 \t\xdc\xff\x05\x00\xd2\x80\xff\x04\x00\xd3\xff\x03\x00' >"$scratch/bad.bin"
status=0
"$list_pages" "$scratch/bad.bin" >"$scratch/c.out" 2>"$scratch/c.err" || status=$?
[ "$status" = 1 ] || fail "list_pages exited $status at a faulty record"
"$tolvunpack" -l "$scratch/bad.bin" >"$scratch/tool.out" 2>"$scratch/tool.err" || true
cmp -s "$scratch/c.out" "$scratch/tool.out" || fail "listings differ: $(diff "$scratch/c.out" "$scratch/tool.out")"
[ "$(sed 's/^list_pages: [^:]*:/X:/' "$scratch/c.err")" = "$(sed 's/^tolvunpack: [^:]*:/X:/' "$scratch/tool.err")" ] ||
  fail "faults differ: $(cat "$scratch/c.err" "$scratch/tool.err")"
echo "list_pages lists as tolvunpack -l does"
