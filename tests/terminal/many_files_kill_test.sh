#!/usr/bin/env bash
# A run over 1,000 files killed (SIGKILL) at several points: every file is
# its original, or its change with the backup holding the original, or
# refused by the next run as unfinished with its backup whole; no other
# file changes; and a run after it, with --restore where refused, leaves
# every file changed once with its original in its backup.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=1000

make_tree() {
  rm -rf "$work/tree" && mkdir -p "$work/tree"
  for ((n = 0; n < files; n++)); do
    printf 'file %04d: one hello, two HELLO\n' "$n" >"$work/tree/f$n.txt"
  done
  printf 'hello, not named\n' >"$work/tree/other.dat"
}

# Where each file stands after a killed run.
check_tree() {
  local label=$1 n bytes original changed
  for ((n = 0; n < files; n++)); do
    original=$(printf 'file %04d: one hello, two HELLO' "$n")
    changed=$(printf 'file %04d: one HOWDY, two HOWDY' "$n")
    bytes=$(<"$work/tree/f$n.txt")
    [ "$bytes" = "$original" ] && continue
    if [ ! -f "$work/tree/f$n.bak" ] || [ "$(<"$work/tree/f$n.bak")" != "$original" ]; then
      fail "$label: f$n.txt is '$bytes' without its original in f$n.bak"
      continue
    fi
    [ "$bytes" = "$changed" ] || fail "$label: f$n.txt is '$bytes'"
  done
  [ "$(<"$work/tree/other.dat")" = "hello, not named" ] || fail "$label: other.dat changed"
}

names=()
for ((n = 0; n < files; n++)); do names+=("$work/tree/f$n.txt"); done

# The kill points: after a few milliseconds up to most of a whole run.
for delay in 0.005 0.02 0.05 0.1 0.2 0.4; do
  make_tree
  "$program" -q hello HOWDY "${names[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check_tree "killed after ${delay}s"
  # The next run finishes the job; a file it refuses as unfinished is put
  # back first.
  "$program" -q hello HOWDY "${names[@]}" >/dev/null 2>"$work/err"
  refused=()
  while IFS= read -r line; do
    [[ $line == *"did not finish"* ]] || continue
    name=${line#swaptex: }
    refused+=("${name%%: *}")
  done <"$work/err"
  if ((${#refused[@]} > 0)); then
    "$program" --restore "${refused[@]}" >/dev/null 2>&1 || fail "restore after ${delay}s failed"
    "$program" -q hello HOWDY "${refused[@]}" >/dev/null 2>&1 ||
      fail "the change after the restore (${delay}s) failed"
  fi
  for ((n = 0; n < files; n++)); do
    expected=$(printf 'file %04d: one HOWDY, two HOWDY' "$n")
    [ "$(<"$work/tree/f$n.txt")" = "$expected" ] || fail "after ${delay}s: f$n.txt not changed"
    original=$(printf 'file %04d: one hello, two HELLO' "$n")
    [ "$(<"$work/tree/f$n.bak")" = "$original" ] || fail "after ${delay}s: f$n.bak lost its original"
  done
  leftovers=$(find "$work/tree" -name '.swaptex-*' | wc -l)
  [ "$leftovers" -eq 0 ] || fail "after ${delay}s: $leftovers hidden files left"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "ok"
