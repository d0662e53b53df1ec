#!/usr/bin/env bash
# Packaging checks: packaging_test.sh CHECK SOURCE_DIR BUILD_DIR
#   man_pages       every manual page renders without a warning
#   install         cmake --install puts the tools and pages in place, and they work there
#   debian_package  cpack builds a Debian package with the right name, version and contents
set -euo pipefail
check=$1
source_dir=$2
build_dir=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pages=(man1/tolvpack.1 man1/tolvunpack.1 man1/tolvcheck.1 man5/tolvpack.5)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

man_pages() {
  for page in "${pages[@]}"; do
    local file="$source_dir/doc/$(basename "$page")"
    local warnings
    warnings=$(groff -t -man -Tutf8 -ww -z "$file" 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $file: $warnings"
    warnings=$(MANWIDTH=80 MANPAGER=cat man -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns on $file: $warnings"
    MANWIDTH=80 MANPAGER=cat man -l "$file" 2>/dev/null | grep -q '^NAME' || fail "$file has no NAME"
  done
}

install() {
  local prefix="$scratch/prefix"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  for file in bin/tolvpack bin/tolvunpack bin/tolvcheck; do
    [ -x "$prefix/$file" ] || fail "$file not installed"
  done
  for page in "${pages[@]}"; do
    [ -f "$prefix/share/man/$page.gz" ] || fail "$page not installed"
  done
  MANPATH="$prefix/share/man" MANPAGER=cat man 5 tolvpack 2>/dev/null | grep -q 'TOLVPACK(5)' ||
    fail "man 5 tolvpack does not find the installed page"

  cp "$source_dir/examples/pages.txt" "$scratch/pages.txt"
  (cd "$scratch" && "$prefix/bin/tolvpack" pages.txt >/dev/null) || fail "installed tolvpack failed"
  "$prefix/bin/tolvunpack" "$scratch/pages.bin" >"$scratch/again.txt" || fail "tolvunpack failed"
  (cd "$scratch" && "$prefix/bin/tolvpack" again.txt >/dev/null)
  cmp -s "$scratch/pages.bin" "$scratch/again.bin" || fail "installed tools do not round-trip"
  local status=0
  "$prefix/bin/tolvcheck" "$scratch/again.txt" >/dev/null || status=$?
  [ "$status" = 0 ] || fail "installed tolvcheck finds fault with an unpacked source ($status)"
}

debian_package() {
  (cd "$build_dir" && cpack -G DEB -B "$scratch/deb" >/dev/null)
  local deb="$scratch/deb/tolvpack_0.1_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "no package $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = tolvpack ] || fail "wrong package name"
  [ "$(dpkg-deb -f "$deb" Version)" = 0.1 ] || fail "wrong version"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort | tr '\n' ' ')
  [ "$depends" = "libc6 libgcc-s1 libstdc++6 " ] || fail "unexpected dependencies: $depends"
  local listing
  listing=$(dpkg -c "$deb" | awk '{print $NF}' | grep -v '/$' | sort | tr '\n' ' ')
  local want="./usr/bin/tolvcheck ./usr/bin/tolvpack ./usr/bin/tolvunpack"
  want+=" ./usr/share/man/man1/tolvcheck.1.gz ./usr/share/man/man1/tolvpack.1.gz"
  want+=" ./usr/share/man/man1/tolvunpack.1.gz ./usr/share/man/man5/tolvpack.5.gz "
  [ "$listing" = "$want" ] || fail "package holds: $listing"
}

"$check"
echo "$check: ok"
