#!/usr/bin/env bash
# Packaging checks: packaging_test.sh CHECK SOURCE_DIR BUILD_DIR [C_COMPILER]
#   man_pages       every manual page renders without a warning
#   install         cmake --install puts the tools, the library and the pages in place, and they
#                   work there; the shared library is small, needs libc alone, exports the tolv_
#                   names alone and holds none of the tools' presentation
#   debian_package  cpack builds a Debian package with the right name, version and contents
#   c_library       a loading program in C builds against the installed library four ways
#                   (pkg-config and the shared library, pkg-config --static and the static
#                   library alone, a C-only CMake project with each library) and lists the
#                   example's records as tolvunpack -l does
#   user_prefix     installed into a user's ~/.local, as the README says: the tools, the
#                   completions, and a loading program built with pkg-config and with CMake from
#                   the variables the README names, which starts without LD_LIBRARY_PATH
#   planted         each check that looks for a defect in its output catches that defect,
#                   planted in a copy of the install
#
# A check never pipes a producer into a reader that may stop early (grep -q, grep -m, head):
# that reader stops at its first match, the producer still writing dies of SIGPIPE, and under
# pipefail the pipeline fails. A check that a match passes would then fail at random, and one
# that a match fails (`if producer | grep -q DEFECT; then fail`) would pass with the defect in
# place. The producer's output is taken first, and then searched (holds).
set -euo pipefail
check=$1
source_dir=$2
build_dir=$3
cc=${4:-cc}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pages=(man1/tolvpack.1 man1/tolvunpack.1 man1/tolvcheck.1 man3/tolv.3 man5/tolvpack.5)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
soname=libtolv.so.${version%%.*}
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build_dir/CMakeCache.txt")
# A build with sanitizers links their runtimes, and what it needs is theirs: what the library
# needs and weighs is checked in the plain build.
sanitized=$(sed -n 's/^TOLV_SANITIZE:BOOL=//p' "$build_dir/CMakeCache.txt")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# holds TEXT GREP_ARGUMENTS...: whether TEXT, already taken whole, has a line that grep matches.
holds() {
  local text=$1
  shift
  grep -q "$@" <<<"$text"
}

# The checks of one thing each, which the planted check runs on defects.

# The manual page FILE renders with a NAME section.
check_man_name() {
  local shown
  shown=$(MANWIDTH=80 MANPAGER=cat man -l "$1" 2>/dev/null)
  holds "$shown" '^NAME' || fail "$1 has no NAME"
}

# The shared library LIBRARY has the SONAME $soname.
check_soname() {
  local header
  header=$(objdump -p "$1")
  holds "$header" "SONAME *$soname\$" || fail "no SONAME $soname"
}

# The shared library LIBRARY holds none of the tools' presentation.
check_no_presentation() {
  local text
  text=$(strings "$1")
  for shown in '<section' '<pre' '[-W' 'Tolvy Page' 'tolvcheck' 'Output filename'; do
    if holds "$text" -F -- "$shown"; then fail "the shared library holds '$shown'"; fi
  done
}

# `man SECTION NAME` finds the page installed under PREFIX, whose heading is HEADING.
check_installed_page() {
  local shown
  shown=$(MANPATH="$1/share/man" MANPAGER=cat man "$2" "$3" 2>/dev/null)
  holds "$shown" -F "$4" || fail "man $2 $3 does not find the installed page"
}

# PROGRAM, run with LD_LIBRARY_PATH=DIRECTORY, loads $soname from DIRECTORY.
check_linked_to() {
  local loaded
  loaded=$(LD_LIBRARY_PATH="$2" ldd "$1")
  holds "$loaded" -F "$soname => $2/" || fail "not linked to the installed $soname"
}

# PROGRAM needs no shared libtolv.
check_static() {
  local header
  header=$(objdump -p "$1")
  if holds "$header" "NEEDED *libtolv"; then fail "$1 needs libtolv.so"; fi
}

man_pages() {
  for page in "${pages[@]}"; do
    local file="$source_dir/doc/$(basename "$page")"
    local warnings
    warnings=$(groff -t -man -Tutf8 -ww -z "$file" 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $file: $warnings"
    warnings=$(MANWIDTH=80 MANPAGER=cat man -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns on $file: $warnings"
    check_man_name "$file"
  done
}

install() {
  local prefix="$scratch/prefix"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  for file in bin/tolvpack bin/tolvunpack bin/tolvcheck; do
    [ -x "$prefix/$file" ] || fail "$file not installed"
  done
  for file in include/tolv.h lib/libtolv.a lib/libtolv.so "lib/$soname" "lib/libtolv.so.$version" \
    lib/pkgconfig/tolv.pc lib/cmake/tolv/tolvConfig.cmake lib/cmake/tolv/tolvConfigVersion.cmake; do
    [ -e "$prefix/$file" ] || fail "$file not installed"
  done
  for page in "${pages[@]}"; do
    [ -f "$prefix/share/man/$page.gz" ] || fail "$page not installed"
  done
  [ "$(readlink "$prefix/lib/libtolv.so")" = "$soname" ] || fail "libtolv.so does not link $soname"
  local library="$prefix/lib/libtolv.so.$version"
  check_soname "$library"
  local exported
  exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$exported" = "tolv_fault_text tolv_read_page tolv_rows_begin tolv_rows_next tolv_version_number tolv_version_string tolv_write_page " ] ||
    fail "the shared library exports: $exported"
  if [ "$sanitized" != ON ]; then
    local needed
    needed=$(objdump -p "$library" | awk '/NEEDED/ {print $2}' | tr '\n' ' ')
    [ "$needed" = "libc.so.6 " ] || fail "the shared library needs: $needed"
    strip --strip-unneeded -o "$scratch/stripped.so" "$library"
    local size
    size=$(stat -c %s "$scratch/stripped.so")
    [ "$size" -le $((48 * 1024)) ] || fail "the stripped shared library is $size bytes"
  fi
  check_no_presentation "$library"
  check_installed_page "$prefix" 5 tolvpack 'TOLVPACK(5)'
  check_installed_page "$prefix" 3 tolv 'TOLV(3)'

  cp "$source_dir/examples/pages.txt" "$scratch/pages.txt"
  (cd "$scratch" && "$prefix/bin/tolvpack" pages.txt >/dev/null) || fail "installed tolvpack failed"
  "$prefix/bin/tolvunpack" "$scratch/pages.bin" >"$scratch/again.txt" || fail "tolvunpack failed"
  (cd "$scratch" && "$prefix/bin/tolvpack" again.txt >/dev/null)
  cmp -s "$scratch/pages.bin" "$scratch/again.bin" || fail "installed tools do not round-trip"
  local status=0
  # The example holds a tab on purpose, to show in the preview.
  "$prefix/bin/tolvcheck" -Wno-control-char "$scratch/again.txt" >/dev/null || status=$?
  [ "$status" = 0 ] || fail "installed tolvcheck finds fault with an unpacked source ($status)"
}

debian_package() {
  (cd "$build_dir" && cpack -G DEB -B "$scratch/deb" >/dev/null)
  local deb="$scratch/deb/tolvpack_${version}_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "no package $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = tolvpack ] || fail "wrong package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong version"
  local maintainer
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  holds "$maintainer" -E '^[^<]+ <[^@>]+@[^>]+>$' || fail "Maintainer is '$maintainer'"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort | tr '\n' ' ')
  # The tools carry the C++ runtime; the library needs none.
  [ "$sanitized" = ON ] || [ "$depends" = "libc6 " ] || fail "unexpected dependencies: $depends"
  local listing
  listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ')
  local want="./usr/bin/tolvcheck ./usr/bin/tolvpack ./usr/bin/tolvunpack ./usr/include/tolv.h"
  want+=" ./usr/lib/cmake/tolv/tolvConfig.cmake ./usr/lib/cmake/tolv/tolvConfigVersion.cmake"
  want+=" ./usr/lib/cmake/tolv/tolvTargets-${build_type,,}.cmake ./usr/lib/cmake/tolv/tolvTargets.cmake"
  want+=" ./usr/lib/libtolv.a ./usr/lib/libtolv.so ./usr/lib/$soname ./usr/lib/libtolv.so.$version"
  want+=" ./usr/lib/pkgconfig/tolv.pc"
  want+=" ./usr/share/bash-completion/completions/tolvcheck"
  want+=" ./usr/share/bash-completion/completions/tolvpack"
  want+=" ./usr/share/bash-completion/completions/tolvunpack ./usr/share/doc/tolvpack/copyright"
  want+=" ./usr/share/man/man1/tolvcheck.1.gz ./usr/share/man/man1/tolvpack.1.gz"
  want+=" ./usr/share/man/man1/tolvunpack.1.gz ./usr/share/man/man3/tolv.3.gz"
  want+=" ./usr/share/man/man5/tolvpack.5.gz "
  [ "$listing" = "$want" ] || fail "package holds: $listing"
  # Installed where the dynamic linker looks, the library needs no rpath in its users.
  local pc
  pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/pkgconfig/tolv.pc)
  if holds "$pc" -F rpath; then fail "the package's tolv.pc gives an rpath"; fi
}

# expect_listing PROGRAM [VAR=VALUE]: PROGRAM lists pages.bin as tolvunpack -l does.
expect_listing() {
  env ${2:+"$2"} "$1" "$scratch/pages.bin" >"$scratch/got.out" || fail "$1 failed"
  cmp -s "$scratch/got.out" "$scratch/want.out" ||
    fail "$1 lists: $(diff "$scratch/got.out" "$scratch/want.out")"
}

# loader_project DIR TARGET [COMPILE_OPTIONS]: a C-only CMake project in DIR that builds the
# example loading program with find_package(tolv) and tolv::TARGET.
loader_project() {
  mkdir "$1"
  cp "$source_dir/examples/list_pages.c" "$1/"
  {
    echo "cmake_minimum_required(VERSION 3.16)"
    echo "project(loader LANGUAGES C)"
    echo "find_package(tolv ${version%.*} REQUIRED)"
    echo "add_executable(list_pages list_pages.c)"
    [ -z "${3:-}" ] || echo "target_compile_options(list_pages PRIVATE $3)"
    echo "target_link_libraries(list_pages PRIVATE tolv::$2)"
  } >"$1/CMakeLists.txt"
}

c_library() {
  local prefix="$scratch/prefix"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  cp "$source_dir/examples/pages.txt" "$scratch/pages.txt"
  (cd "$scratch" && "$prefix/bin/tolvpack" pages.txt >/dev/null)
  "$prefix/bin/tolvunpack" -l "$scratch/pages.bin" >"$scratch/want.out"
  local strict=(-std=c99 -Wall -Wextra -pedantic -Werror)
  local example="$source_dir/examples/list_pages.c"

  # pkg-config, and the shared library.
  local shared=$scratch/list_shared
  # shellcheck disable=SC2046 # pkg-config prints words to split
  "$cc" "${strict[@]}" "$example" $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
    pkg-config --cflags --libs tolv) -o "$shared" || fail "pkg-config build against the shared library"
  check_linked_to "$shared" "$prefix/lib"
  expect_listing "$shared" "LD_LIBRARY_PATH=$prefix/lib"

  # pkg-config --static, with the static library alone in the tree.
  local static_prefix="$scratch/static"
  cp -a "$prefix" "$static_prefix"
  rm "$static_prefix"/lib/libtolv.so*
  local static=$scratch/list_static
  # shellcheck disable=SC2046
  "$cc" "${strict[@]}" "$example" $(PKG_CONFIG_PATH="$static_prefix/lib/pkgconfig" \
    pkg-config --static --cflags --libs tolv) -o "$static" || fail "pkg-config --static build"
  check_static "$static"
  local static_libs
  static_libs=$(PKG_CONFIG_PATH="$static_prefix/lib/pkgconfig" pkg-config --static --libs tolv)
  case "$static_libs" in *stdc++* | *gcc_s*) fail "pkg-config --static names $static_libs" ;; esac
  expect_listing "$static"

  # find_package(tolv) from a project whose only language is C, with each library.
  for target in tolv tolv_static; do
    local project="$scratch/loader_$target"
    loader_project "$project" "$target" "${strict[*]}"
    CC="$cc" cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" \
      >"$scratch/cmake.log" 2>&1 || fail "find_package(tolv) from C: $(cat "$scratch/cmake.log")"
    cmake --build "$project/build" >"$scratch/cmake.log" 2>&1 ||
      fail "C-only CMake build with tolv::$target: $(cat "$scratch/cmake.log")"
    expect_listing "$project/build/list_pages" "LD_LIBRARY_PATH=$prefix/lib"
  done
  check_static "$scratch/loader_tolv_static/build/list_pages"
}

user_prefix() {
  unset LD_LIBRARY_PATH
  local home="$scratch/home"
  mkdir -p "$home"
  local prefix="$home/.local"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  for tool in tolvpack tolvunpack tolvcheck; do
    [ -f "$prefix/share/bash-completion/completions/$tool" ] || fail "no completion for $tool"
  done
  cp "$source_dir/examples/pages.txt" "$scratch/pages.txt"
  (cd "$scratch" && HOME="$home" PATH="$prefix/bin:$PATH" tolvpack pages.txt >/dev/null) ||
    fail "tolvpack from ~/.local/bin failed"
  "$prefix/bin/tolvunpack" -l "$scratch/pages.bin" >"$scratch/want.out"
  local example="$source_dir/examples/list_pages.c"

  # pkg-config, told where by PKG_CONFIG_PATH alone; the program starts with no LD_LIBRARY_PATH.
  local program="$scratch/list_user"
  # shellcheck disable=SC2046 # pkg-config prints words to split
  (export HOME="$home" PKG_CONFIG_PATH="$home/.local/lib/pkgconfig" &&
    "$cc" "$example" $(pkg-config --cflags --libs tolv) -o "$program") ||
    fail "pkg-config build against ~/.local"
  local loaded
  loaded=$(ldd "$program")
  holds "$loaded" -F "$soname => $prefix/" || fail "not linked to the ~/.local $soname: $loaded"
  expect_listing "$program"

  # find_package(tolv), told where by CMAKE_PREFIX_PATH alone.
  local project="$scratch/loader_user"
  loader_project "$project" tolv
  (export HOME="$home" && CC="$cc" cmake -S "$project" -B "$project/build" \
    -DCMAKE_PREFIX_PATH="$home/.local" >"$scratch/cmake.log" 2>&1 &&
    cmake --build "$project/build" >>"$scratch/cmake.log" 2>&1) ||
    fail "find_package(tolv) from ~/.local: $(cat "$scratch/cmake.log")"
  expect_listing "$project/build/list_pages"
}

# expect_caught DEFECT CHECK ARGUMENTS...: CHECK, run on a planted DEFECT, fails.
expect_caught() {
  local defect=$1
  shift
  if ("$@") >/dev/null 2>&1; then fail "$1 passes $defect"; fi
}

planted() {
  local prefix="$scratch/prefix"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  local library="$prefix/lib/libtolv.so.$version"
  local example="$source_dir/examples/list_pages.c"
  local flags=(-std=c99 -I"$prefix/include")

  printf '.TH PLANTED 1\n.SH SYNOPSIS\nplanted\n' >"$scratch/no_name.1"
  expect_caught "a page without NAME" check_man_name "$scratch/no_name.1"

  "$cc" -shared -fPIC -Wl,-soname,libother.so.1 -x c /dev/null -o "$scratch/libother.so"
  expect_caught "another SONAME" check_soname "$scratch/libother.so"

  # Early in a long output, where a reader that stops at it would cut its producer short.
  for shown in 'Tolvy Page: ' '<section class="page">' 'Output filename is '; do
    { printf '%s\0' "$shown"; cat "$library" "$library"; } >"$scratch/shown.so"
    expect_caught "a library holding '$shown'" check_no_presentation "$scratch/shown.so"
  done

  expect_caught "a page not installed" check_installed_page "$scratch/empty" 5 tolvpack 'TOLVPACK(5)'

  # A consumer whose RPATH, which LD_LIBRARY_PATH can't override, names another copy.
  local other="$scratch/other"
  mkdir "$other"
  cp -a "$prefix"/lib/libtolv.so* "$other/"
  "$cc" "${flags[@]}" "$example" -L"$other" -ltolv -Wl,--disable-new-dtags,-rpath,"$other" \
    -o "$scratch/list_other"
  expect_caught "a consumer linked to another copy" check_linked_to "$scratch/list_other" \
    "$prefix/lib"

  "$cc" "${flags[@]}" "$example" -L"$prefix/lib" -ltolv -o "$scratch/list_shared"
  expect_caught "a static build that needs libtolv.so" check_static "$scratch/list_shared"
}

"$check"
echo "$check: ok"
