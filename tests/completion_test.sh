#!/usr/bin/env bash
# The bash completions of the three tools, as bash loads them: each is registered (complete -p),
# and its function offers the options, tolvcheck's kinds after -W, and file names.
#   completion_test.sh COMPLETIONS_DIR TOLVCHECK
set -euo pipefail
completions=$(cd "$1" && pwd)
tolvcheck=$(realpath "$2")
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch a.txt 'b c.bin' bb.txt
mkdir dir

# Offers for the words "$@", the last being completed: one per line, sorted.
offers() {
  local tool=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "_$tool"
  if [ ${#COMPREPLY[@]} -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}" | sort; fi
}

# Expects the offers for the words after $1 (the expected lines) to be exactly those.
expect() {
  local want=$1 tool
  shift
  tool=$(basename "$1")
  local got
  got=$(offers "$tool" "$@")
  [ "$got" = "$want" ] || fail "$* offers [$got], not [$want]"
}

for tool in tolvpack tolvunpack tolvcheck; do
  # shellcheck source=/dev/null
  source "$completions/$tool"
  spec=$(complete -p "$tool" 2>/dev/null) || spec=""
  [ "$spec" = "complete -o filenames -F _$tool $tool" ] || fail "complete -p $tool says [$spec]"
done

expect $'b c.bin\nbb.txt' tolvpack b
expect "" tolvpack a.txt b
expect $'--list' tolvunpack --l
expect $'--test' tolvunpack --html --t
expect $'a.txt\nb c.bin\nbb.txt\ndir' tolvunpack ""
expect $'--unsafe-fixes' "$tolvcheck" --u
expect $'-Wno-empty-page\n-Wno-empty-title' "$tolvcheck" -Wno-em
expect $'-Wfaulty-record' "$tolvcheck" --fix -Wf
expect $'dir' "$tolvcheck" --diff d
# After --, every word is a file, even one that begins with -.
touch ./-x.txt
expect $'-x.txt' "$tolvcheck" -- -x
expect $'-x.txt' tolvunpack -- -x
# The command as typed, ~ and all, gives the kinds.
if [ -n "${HOME:-}" ] && [ -w "$HOME" ]; then
  home_tool=$(mktemp -d "$HOME/.tolv-completion.XXXXXX")
  ln -s "$tolvcheck" "$home_tool/tolvcheck"
  expect $'-Wno-empty-page\n-Wno-empty-title' "~/${home_tool#"$HOME/"}/tolvcheck" -Wno-em
  rm -rf "$home_tool"
fi
kinds=$(offers tolvcheck "$tolvcheck" -W | wc -l)
[ "$kinds" -eq 24 ] || fail "tolvcheck -W offers $kinds words, not the 12 kinds twice"

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "completions: all offers as expected"
