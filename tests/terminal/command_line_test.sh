#!/usr/bin/env bash
# The command line of the real program: --help and --version answer on
# stdout (and fail when they cannot), usage errors exit 2 in getopt's words,
# a change runs on host files without a terminal (with stdout closed too), a
# rerun changes nothing, a report into a full disk fails, with no arguments
# and no terminal the program says so; -V, bundles, POSIXLY_CORRECT and the
# preview; a list from find -print0 and a walk change what naming each file
# changes; no progress bar on a dumb terminal.
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$("$program" --help </dev/null 2>/dev/null); rc=$?
[ "$rc" -eq 0 ] || fail "--help exited $rc"
[[ $out == Usage:\ swaptex* ]] || fail "--help printed: $out"
if [ -w /dev/full ]; then
  "$program" --help >/dev/full 2>/dev/null && fail "--help into a full disk exited 0"
fi

# The version, then the copyright as LICENSE has it and the licence.
out=$("$program" --version </dev/null 2>/dev/null); rc=$?
[ "$rc" -eq 0 ] || fail "--version exited $rc"
holder=$(sed -n 's/^Copyright (c) //p' "$(dirname "${BASH_SOURCE[0]}")/../../LICENSE")
[ -n "$holder" ] || fail "LICENSE has no copyright line"
[[ $out =~ ^swaptex\ [0-9]+\.[0-9]+\.[0-9]+$'\n' ]] || fail "--version printed: $out"
[ "${out#*$'\n'}" = "Copyright (C) $holder.
License MIT: <https://opensource.org/licenses/MIT>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law." ] || fail "--version printed: $out"
if [ -w /dev/full ]; then
  "$program" --version >/dev/full 2>/dev/null && fail "--version into a full disk exited 0"
fi

for args in "--bogus a b c" "file.txt" "abc xyzw file.txt" "hello hi file.txt"; do
  # shellcheck disable=SC2086
  err=$("$program" $args </dev/null 2>&1 >/dev/null); rc=$?
  [ "$rc" -eq 2 ] || fail "'$args' exited $rc"
  [[ $err == swaptex:*Usage:* ]] || fail "'$args' said: $err"
done

# A refused option in getopt's words, said once and by the program itself,
# then the usage.
err=$("$program" --bogus a b c </dev/null 2>&1 >/dev/null)
[ "$(printf '%s\n' "$err" | head -n 2)" = "swaptex: unrecognized option '--bogus'
Usage: swaptex [OPTIONS] FIND REPLACE FILE..." ] || fail "--bogus said: $err"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'one abc, two ABC' >"$work/my notes.txt"
out=$("$program" abc xyz "$work/my notes.txt" </dev/null 2>&1); rc=$?
[ "$rc" -eq 0 ] || fail "a change exited $rc: $out"
[ "$out" = "$work/my notes.txt: 2 changes" ] || fail "a change printed: $out"
[ "$(cat "$work/my notes.txt")" = "one xyz, two xyz" ] || fail "the file is $(cat "$work/my notes.txt")"
[ "$(cat "$work/my notes.bak")" = "one abc, two ABC" ] || fail "the backup is wrong"
out=$("$program" abc xyz "$work/my notes.txt" </dev/null 2>&1); rc=$?
[ "$rc" -eq 1 ] || fail "a run with no match exited $rc: $out"
[ "$(cat "$work/my notes.bak")" = "one abc, two ABC" ] || fail "no match replaced the backup"

# The same change again finds its own replacements: nothing is written, the
# backup keeps the original.
printf 'hello, Hello' >"$work/greet.txt"
"$program" hello HELLO "$work/greet.txt" </dev/null >/dev/null 2>&1 || fail "the first change failed"
stamp=$(stat -c %y "$work/greet.bak")
out=$("$program" hello HELLO "$work/greet.txt" </dev/null 2>&1); rc=$?
[ "$rc" -eq 1 ] || fail "the same change again exited $rc: $out"
[ "$out" = "$work/greet.txt: no change" ] || fail "the same change again printed: $out"
[ "$(cat "$work/greet.txt")" = "HELLO, HELLO" ] || fail "the file is $(cat "$work/greet.txt")"
[ "$(cat "$work/greet.bak")" = "hello, Hello" ] || fail "the same change again replaced the backup"
[ "$(stat -c %y "$work/greet.bak")" = "$stamp" ] || fail "the same change again wrote the backup"

# A report that cannot be written is trouble, and said on stderr.
if [ -w /dev/full ]; then
  printf 'abc' >"$work/full.txt"
  err=$("$program" abc xyz "$work/full.txt" </dev/null 2>&1 >/dev/full); rc=$?
  [ "$rc" -eq 2 ] || fail "a change into a full disk exited $rc"
  [[ $err == "swaptex: write error: "* ]] || fail "a change into a full disk said: $err"
fi

# With stdout closed the data file must not take descriptor 1: the listing,
# more than one buffer of it, would be written into the file and its backup.
for i in $(seq 5000); do printf 'hello %d, hello again\n' "$i"; done >"$work/original"
sed 's/hello/HOWDY/g' "$work/original" >"$work/changed"
cp "$work/original" "$work/big.txt"
err=$("$program" -v hello HOWDY "$work/big.txt" </dev/null 2>&1 >&-); rc=$?
[ "$rc" -eq 0 ] || fail "a change with stdout closed exited $rc: $err"
cmp -s "$work/changed" "$work/big.txt" || fail "with stdout closed the file is not the changed text"
cmp -s "$work/original" "$work/big.bak" || fail "with stdout closed the backup is not the original"

err=$("$program" </dev/null 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 1 ] || fail "without a terminal it exited $rc"
[[ $err == *terminal* ]] || fail "without a terminal it said: $err"

# Options as getopt reads them: -V, a bundle, a shortened long option.
[ "$("$program" -V </dev/null 2>/dev/null)" = "$("$program" --version </dev/null 2>/dev/null)" ] ||
  fail "-V does not print the version"
printf 'say hello\nand Hello' >"$work/preview.txt"
out=$("$program" -nv --case hello howdy "$work/preview.txt" </dev/null 2>&1); rc=$?
[ "$rc" -eq 0 ] || fail "a preview exited $rc: $out"
[ "$out" = "$work/preview.txt:1: found at 5: say hello
$work/preview.txt: 1 match, nothing written" ] || fail "a preview printed: $out"

# With POSIXLY_CORRECT the options end at the first operand: -v is a FILE.
out=$(POSIXLY_CORRECT=1 "$program" -n hello howdy "$work/preview.txt" -v </dev/null 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "with POSIXLY_CORRECT a run with a FILE -v exited $rc: $out"
[[ $out == *"swaptex: -v: No such file or directory"* && $out != *:1:* ]] ||
  fail "with POSIXLY_CORRECT -v was read as an option: $out"

# In a Latin-1 locale (one of our own, so that the machine needs none
# installed) the name and the preview show é as its byte, as the locale's
# terminal shows it.
if localedef -i en_US -f ISO-8859-1 "$work/en_US.ISO-8859-1" >/dev/null 2>&1; then
  printf 'un caf\xe9 hello' >"$work/caf"$'\xe9'".txt"
  # glibc keeps what it read of a locale from LOCPATH for good, which the
  # leak checker of a sanitized build would report as ours.
  printf 'leak:__argz_add_sep\n' >"$work/leaks.supp"
  out=$(LSAN_OPTIONS=suppressions=$work/leaks.supp:print_suppressions=0 LOCPATH=$work LC_ALL=en_US.ISO-8859-1 \
    "$program" -nv hello howdy "$work/caf"$'\xe9'".txt" </dev/null 2>&1)
  [ "$out" = "$work/caf"$'\xe9'".txt:1: found at 9: un caf"$'\xe9'" hello
$work/caf"$'\xe9'".txt: 1 match, nothing written" ] || fail "in Latin-1 the preview printed: $out"
else
  echo "note: no Latin-1 locale can be made (localedef, locales); its names not checked"
fi

# find -print0 into --files0-from - and a walk with -r change the same
# files, in the same order, as naming each one.
for way in named listed walked; do
  mkdir -p "$work/$way/sub" "$work/$way/odd
name"
  printf 'abc' >"$work/$way/a.txt"
  printf 'ABC abc' >"$work/$way/sub/b.txt"
  printf 'none' >"$work/$way/sub/c.txt"
  printf 'abc' >"$work/$way/odd
name/d.txt"
done
"$program" abc xyz "$work/named/a.txt" "$work/named/odd
name/d.txt" "$work/named/sub/b.txt" "$work/named/sub/c.txt" </dev/null >"$work/named.out" 2>&1
(cd "$work/listed" && find . -type f -print0 | LC_ALL=C sort -z |
  "$program" --files0-from - abc xyz >"$work/listed.out" 2>&1)
(cd "$work/walked" && "$program" -r abc xyz . </dev/null >"$work/walked.out" 2>&1)
sed -i "s|$work/named|.|" "$work/named.out"
for way in listed walked; do
  cmp -s "$work/named.out" "$work/$way.out" ||
    fail "$way printed $(cat "$work/$way.out"), not $(cat "$work/named.out")"
  diff -r "$work/named" "$work/$way" -x '*.log' >/dev/null || fail "$way changed other files"
done
grep -q '^4 files: 3 changed (4 occurrences), 1 without a match, 0 failed$' "$work/named.out" ||
  fail "no summary: $(cat "$work/named.out")"

# The progress bar redraws its line: on a terminal that cannot (TERM=dumb,
# or none named), there is none. Millions of occurrences, each listed, keep
# the run going long enough for the bar to show where it can.
if command -v script >/dev/null; then
  head -c 16M /dev/zero | tr '\0' a >"$work/many.txt"
  bar() { TERM=$1 script -qec "'$program' -n a b '$work/many.txt' >/dev/null" /dev/null; }
  if [[ $(bar xterm) == *MiB/s* ]]; then
    [[ $(bar dumb) == *MiB/s* ]] && fail "a progress bar on a dumb terminal"
    [[ $(bar "") == *MiB/s* ]] && fail "a progress bar on a terminal not named"
  else
    echo "note: the run was too quick for a progress bar; its absence on TERM=dumb not checked"
  fi
  rm -f "$work/many.txt"
fi

if [ "$failures" -eq 0 ]; then echo "command line: all checks passed"; fi
exit $((failures > 0))
