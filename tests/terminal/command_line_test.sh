#!/usr/bin/env bash
# The command line: --help and --version answer on stdout, anything else is
# refused with status 2, and without a terminal the program says so.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$program" --help </dev/null 2>/dev/null); rc=$?
[ "$rc" -eq 0 ] || fail "--help exited $rc"
[[ $out == Usage:\ swaptex* ]] || fail "--help printed: $out"

out=$("$program" --version </dev/null 2>/dev/null); rc=$?
[ "$rc" -eq 0 ] || fail "--version exited $rc"
[[ $out =~ ^swaptex\ [0-9]+\.[0-9]+ ]] || fail "--version printed: $out"

for args in "--bogus" "file.txt" "--help extra"; do
  # shellcheck disable=SC2086
  err=$("$program" $args </dev/null 2>&1 >/dev/null); rc=$?
  [ "$rc" -eq 2 ] || fail "'$args' exited $rc"
  [[ $err == swaptex:* ]] || fail "'$args' said: $err"
done

err=$("$program" </dev/null 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 1 ] || fail "without a terminal it exited $rc"
[[ $err == *terminal* ]] || fail "without a terminal it said: $err"

if [ "$failures" -eq 0 ]; then echo "command line: all checks passed"; fi
exit $((failures > 0))
