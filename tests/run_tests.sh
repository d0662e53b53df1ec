#!/usr/bin/env bash
# The tests of a build as the README runs them: ctest, and, before its summary, why each test
# that did not run was skipped (a package to install, a user to be), which ctest's own output
# leaves out. The exit status is ctest's. The tests labelled "slow" (memory on inputs of a
# gigabyte) run only when asked for by label: run_tests.sh BUILD_DIR -L slow.
#   run_tests.sh BUILD_DIR [CTEST_ARGUMENTS...]
set -uo pipefail
build=$1
shift
log="$build/Testing/Temporary/LastTest.log"
held=$(mktemp)
trap 'rm -f "$held"' EXIT

labels=(-LE slow)
for argument in "$@"; do
  case $argument in -L | -LE | --label-regex | --label-exclude) labels=() ;; esac
done

# ctest's lines as they come, but its summary, held until the reasons are out.
ctest --test-dir "$build" --output-on-failure "${labels[@]}" "$@" |
  awk -v held="$held" '/tests passed, / { hold = 1 } hold { print > held; next } { print; fflush() }'
status=${PIPESTATUS[0]}

# The reasons, from each test's output in ctest's log: a "skipped: WHY" line of the scripts, or
# GoogleTest's "FILE:LINE: Skipped" and the line after it.
if [ -f "$log" ]; then
  reasons=$(awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
    /^skipped: / { sub(/^skipped: /, ""); print "  " name ": " $0 }
    /: Skipped$/ { if ((getline why) > 0) print "  " name ": " why }
  ' "$log" | sort -u)
  if [ -n "$reasons" ]; then
    echo "Skipped, and why:"
    echo "$reasons"
    echo
  fi
fi
cat "$held"
exit "$status"
