#!/usr/bin/env bash
# libtolv on Cortex-M0+, M3 and M4F: each built with cmake/toolchains/arm-none-eabi.cmake, with no
# libgcc and no C library but memcpy() and memset(); the example firmware (examples/firmware)
# run under qemu-system-arm on random and damaged record files placed to end where the board's
# memory ends, writing what the host's tolvunpack writes, byte for byte, and the same faults; and
# the code, data and stack of each path printed.
#   embedded_test.sh SOURCE_DIR BUILD_DIR TOLVPACK TOLVUNPACK [FILES_PER_CORE]
set -euo pipefail
source_dir=$1
build_dir=$2
tolvpack=$(realpath "$3")
tolvunpack=$(realpath "$4")
files=${5:-100}

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for tool in arm-none-eabi-gcc arm-none-eabi-g++ arm-none-eabi-nm; do
  command -v "$tool" >/dev/null || skip "needs $tool (Debian: gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib)"
done
command -v qemu-system-arm >/dev/null || skip "needs qemu-system-arm (Debian: qemu-system-arm)"
compgen -G "/usr/include/newlib/c++/*/bit" >/dev/null ||
  skip "needs the C++ headers for arm-none-eabi (Debian: libstdc++-arm-none-eabi-newlib)"

work="$build_dir/embedded"
mkdir -p "$work"
scratch=$(mktemp -d)
[ -n "${TOLV_KEEP_SCRATCH:-}" ] || trap 'rm -rf "$scratch"' EXIT

# The record files: tolvpack's records of random page sources, some left whole and the rest
# damaged (bytes changed to codes and marks, cut short, run on with bytes that are no record).
python3 - "$scratch" "$tolvpack" "$files" <<'PY'
import os, random, subprocess, sys
scratch, tolvpack, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(36)
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;-+*#|\t"
def row():
    kind = rng.random()
    if kind < 0.3: return ""
    if kind < 0.4: return " " * rng.randrange(1, 60) + rng.choice(letters)
    return "".join(rng.choice(letters) for _ in range(rng.randrange(1, 50)))
def page():
    title = "".join(rng.choice("PQRX0123456789") for _ in range(rng.choice([1, 4, 5, 41])))
    return title + "\n" + "".join(row() + "\n" for _ in range(rng.randrange(0, 27)))
for n in range(count):
    source = "`\n".join(page() for _ in range(rng.randrange(1, 12)))
    path = os.path.join(scratch, "r%03d.txt" % n)
    with open(path, "w") as out: out.write(source)
    subprocess.run([tolvpack, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    records = bytearray(open(path[:-4] + ".bin", "rb").read())
    damage = n % 4  # a quarter stays whole
    if damage >= 1 and records:
        for _ in range(rng.randrange(1, 4)):
            records[rng.randrange(len(records))] = rng.choice([0x80, 0xFF, 0x81, 0xFE, 0x00, rng.randrange(256)])
    if damage >= 2 and records:
        records = records[:rng.randrange(len(records))]
    if damage == 3:
        records += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8)))
    with open(os.path.join(scratch, "r%03d.bin" % n), "wb") as out: out.write(records[:0x4000])
PY

# The library's input sections that a probe's map gives, in bytes: code and constants, and data.
library_bytes() {
  python3 - "$1" "$2" <<'PY'
import re, sys
text = open(sys.argv[1]).read().split("Linker script and memory map", 1)[1]
kinds = sys.argv[2].split(",")
total, name = 0, None
for line in text.splitlines():
    m = re.match(r"^ (\.\S+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.*))?$", line)
    if m:
        name = m.group(1)
        if m.group(2) is None: continue
        size, source = int(m.group(3), 16), m.group(4)
    else:
        m = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if not m or name is None: continue
        size, source = int(m.group(2), 16), m.group(3)
        if not source.startswith(("/", ".")) and "(" not in source: continue
    if "libtolv.a(" in source and any(name.startswith(k) for k in kinds): total += size
    name = None if m else name
print(total)
PY
}

printf '%-7s %-11s %6s %6s %6s %6s %7s %7s %7s\n' core board read rows write data+bss \
  "stack:r" "stack:rw" "stack:w"
for core in m0plus m3 m4f; do
  build="$work/$core"
  cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchains/arm-none-eabi.cmake" \
    -DTOLV_CORTEX="$core" -DTOLV_WERROR=ON >"$build.log" 2>&1 || { cat "$build.log"; fail "$core: cmake"; }
  cmake --build "$build" -j2 >>"$build.log" 2>&1 || { cat "$build.log"; fail "$core: the build (a libgcc helper or a C library function needed?)"; }
  firmware="$build/examples/firmware"
  # shellcheck disable=SC1091
  . "$firmware/board.txt"
  for probe in 1 2 3; do
    if grep -q "libgcc\|libc\.a\|libstdc++" "$firmware/tolv_probe_$probe.map"; then
      fail "$core: probe $probe links libgcc or a C library"
    fi
  done
  # Past the records nothing may be read: the firmware, asked to, faults there.
  guard=$(timeout 60 qemu-system-arm -M "$board" -nodefaults -display none -monitor none -serial none \
    -semihosting-config enable=on,target=native -kernel "$firmware/tolv_firmware.elf" \
    -device loader,addr="$records_size",data=0xFFFFFFFF,data-len=4 2>&1 || true)
  [[ "$guard" == *"firmware: hard fault"* ]] || fail "$core: a read past the records does not fault: $guard"
  faulty=0
  most_read=0 most_rows=0 most_write=0
  for records in "$scratch"/r*.bin; do
    size=$(stat -c %s "$records")
    want_status=0
    (cd "$scratch" && "$tolvunpack" "$(basename "$records")" >want.out 2>want.err) || want_status=$?
    got_status=0
    timeout 60 qemu-system-arm -M "$board" -nodefaults -display none -monitor none -serial none \
      -semihosting-config enable=on,target=native -kernel "$firmware/tolv_firmware.elf" \
      ${size:+-device loader,file="$records",addr=$((records_end - size)),force-raw=on} \
      -device loader,addr="$records_size",data="$size",data-len=4 \
      >"$scratch/got.out" 2>"$scratch/got.err" || got_status=$?
    name=$(basename "$records")
    cmp -s "$scratch/want.out" "$scratch/got.out" ||
      fail "$core: $name: the firmware writes other pages than tolvunpack: cmp $scratch/want.out $scratch/got.out"
    grep -v ': warning: ' "$scratch/want.err" | sed "s|^tolvunpack: $name: ||" >"$scratch/want.faults" || true
    # The MPS2 boards' network card, which no firmware here uses, is warned of by qemu.
    grep -v -e '^stack: ' -e '^qemu-system-arm: warning: nic .* has no peer$' "$scratch/got.err" \
      >"$scratch/got.faults" || true
    cmp -s "$scratch/want.faults" "$scratch/got.faults" ||
      fail "$core: $name: faults differ: $(diff "$scratch/want.faults" "$scratch/got.faults" | head -5)"
    [ "$got_status" = "$want_status" ] ||
      fail "$core: $name: the firmware exits $got_status, tolvunpack $want_status"
    [ "$want_status" = 0 ] || faulty=$((faulty + 1))
    read -r r w x < <(sed -n 's/^stack: tolv_read_page \([0-9]*\) B, tolv_rows_begin and tolv_rows_next \([0-9]*\) B, tolv_write_page \([0-9]*\) B$/\1 \2 \3/p' "$scratch/got.err")
    [ -n "${x:-}" ] || fail "$core: $name: the firmware measured no stack"
    ((r > most_read)) && most_read=$r
    ((w > most_rows)) && most_rows=$w
    ((x > most_write)) && most_write=$x
  done
  read_code=$(library_bytes "$firmware/tolv_probe_1.map" .text,.rodata)
  rows_code=$(library_bytes "$firmware/tolv_probe_2.map" .text,.rodata)
  write_code=$(library_bytes "$firmware/tolv_probe_3.map" .text,.rodata)
  data=0
  for probe in 1 2 3; do
    data=$((data + $(library_bytes "$firmware/tolv_probe_$probe.map" .data,.bss)))
  done
  printf '%-7s %-11s %6s %6s %6s %6s %7s %7s %7s\n' "$core" "$board" "$read_code" "$rows_code" \
    "$write_code" "$data" "$most_read" "$most_rows" "$most_write"
  [ "$data" = 0 ] || fail "$core: the library has $data bytes of .data or .bss"
done
echo "code and constants of each path in bytes (read: tolv_read_page; rows: tolv_rows_begin and"
echo "tolv_rows_next; write: tolv_write_page), the library's .data and .bss, and the most stack each"
echo "took on any record, by painting; $files record files on each core, $((faulty)) of them faulty,"
echo "each written as tolvunpack writes it"
