#!/usr/bin/env bash
# A program relocated in place: a small ELF built here, with its install
# prefix in a string constant and in the search path of its dynamic section,
# changed by --pad cstring and by --pad slash to a shorter prefix, still
# runs and prints the new path. Also what both modes refuse. 77: no C
# compiler.
set -u
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

compiler=
for candidate in "${CC:-}" cc gcc clang; do
  if [ -n "$candidate" ] && command -v "$candidate" >/dev/null 2>&1; then
    compiler=$candidate
    break
  fi
done
[ -n "$compiler" ] || { echo "no C compiler; skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/prog.c" <<'EOF'
#include <stdio.h>
static const char kData[] = "/opt/oldprefix/lib/data";
int main(void) {
  puts(kData);
  return 0;
}
EOF
"$compiler" -o "$work/built" "$work/prog.c" -Wl,-rpath,/opt/oldprefix/lib ||
  { echo "the compiler failed; skipped"; exit 77; }
[ "$("$work/built")" = /opt/oldprefix/lib/data ] || fail "the program as built printed something else"

# The search path of the dynamic section, as readelf shows it ("" without readelf).
searchPath() {
  command -v readelf >/dev/null 2>&1 || return 0
  readelf -d "$1" | sed -n 's/.*Library r[a-z]*path: \[\(.*\)\].*/\1/p'
}

# mode, the path the program must print then, the search path it must have.
relocate() {
  local mode=$1 printed=$2 path=$3
  cp "$work/built" "$work/prog"
  rm -f "$work/prog.bak" "$work/prog.log"
  out=$("$program" --pad "$mode" /opt/oldprefix /opt/new "$work/prog" </dev/null 2>&1); rc=$?
  [ "$rc" -eq 0 ] || fail "--pad $mode exited $rc: $out"
  [[ $out == "$work/prog: "*" changes" ]] || fail "--pad $mode printed: $out"
  cmp -s "$work/prog.bak" "$work/built" || fail "--pad $mode: the backup is not the program"
  [ "$(stat -c %s "$work/prog")" = "$(stat -c %s "$work/built")" ] ||
    fail "--pad $mode changed the length"
  ran=$("$work/prog" 2>&1); rc=$?
  [ "$rc" -eq 0 ] || fail "--pad $mode: the program exited $rc: $ran"
  [ "$ran" = "$printed" ] || fail "--pad $mode: the program printed '$ran', not '$printed'"
  if command -v readelf >/dev/null 2>&1; then
    [ "$(searchPath "$work/prog")" = "$path" ] ||
      fail "--pad $mode: the search path is '$(searchPath "$work/prog")', not '$path'"
  fi
}
[ -z "$(command -v readelf)" ] || [ "$(searchPath "$work/built")" = /opt/oldprefix/lib ] ||
  fail "the program was built with the search path '$(searchPath "$work/built")'"
relocate cstring /opt/new/lib/data /opt/new/lib
relocate slash ///////opt/new/lib/data ///////opt/new/lib

# Paths are case-sensitive in both modes.
cp "$work/built" "$work/prog"
for mode in cstring slash; do
  out=$("$program" --pad "$mode" /OPT/OLDPREFIX /opt/new "$work/prog" </dev/null 2>&1); rc=$?
  [ "$rc" -eq 1 ] || fail "--pad $mode with FIND in capitals exited $rc: $out"
done

# Usage errors: a longer REPLACE, a FIND or REPLACE that is no absolute
# path for slash, a zero byte in FIND for cstring.
for args in "cstring /opt/old /opt/newer" "slash /opt/old /opt/newer" "slash opt/old /opt/n" \
  "slash /opt/old opt/n"; do
  # shellcheck disable=SC2086
  set -- $args
  err=$("$program" --pad "$1" "$2" "$3" "$work/prog" </dev/null 2>&1 >/dev/null); rc=$?
  [ "$rc" -eq 2 ] || fail "--pad $args exited $rc"
  [[ $err == swaptex:*Usage:* ]] || fail "--pad $args said: $err"
done

err=$("$program" --escapes --pad cstring 'lib\x00' x "$work/prog" </dev/null 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 2 ] || fail "--pad cstring with a zero byte in FIND exited $rc: $err"

# A string that runs to the end of the file is refused; nothing is written.
printf 'x /opt/oldprefix/y' >"$work/text"
err=$("$program" --pad cstring /opt/oldprefix /opt/new "$work/text" </dev/null 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 2 ] || fail "an unended string exited $rc"
[[ $err == *"The string at 3 has no NUL before the end of the file. Nothing was changed." ]] ||
  fail "an unended string said: $err"
[ "$(cat "$work/text")" = 'x /opt/oldprefix/y' ] || fail "an unended string was changed"
if [ -e "$work/text.bak" ] || [ -e "$work/text.log" ]; then
  fail "an unended string got a backup or log"
fi

help=$("$program" --help </dev/null 2>/dev/null)
for mode in cstring slash; do
  grep -q -- "--pad $mode .*" <<<"$help" || fail "--help does not tell --pad $mode"
done

exit $((failures > 0))
