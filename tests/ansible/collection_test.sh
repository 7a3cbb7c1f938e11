#!/usr/bin/env bash
# The Ansible collection as a user gets it: built with ansible-galaxy,
# installed offline from the tarball into a collections path of its own,
# documented by ansible-doc, and played against localhost. A change in
# check mode writes nothing and reports changed; the first run reports
# changed=1 and the second changed=0; --diff shows the new text; then
# replace.yml for the report, the failures and the diffs.
# Arguments: the swaptex to run, the program's version, and "fake" when
# that swaptex is tests/ansible/fake_swaptex.py. 77: no ansible-playbook,
# or a swaptex without --json.
set -u
swaptex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$2
kind=${3:-real}
here=$(cd "$(dirname "$0")" && pwd)
collection=$here/../../ansible
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v ansible-playbook >/dev/null || ! command -v ansible-galaxy >/dev/null; then
  echo "SKIP: ansible-playbook is not installed (Debian's ansible-core has it)"
  exit 77
fi
if [ "$kind" = real ]; then
  err=$("$swaptex" --json --dry-run x x /dev/null 2>&1 >/dev/null)
  if [[ $err == *"unknown option '--json'"* ]]; then
    echo "SKIP: $swaptex has no --json yet"
    exit 77
  fi
fi

work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
# Nothing of the user's or the machine's Ansible set-up takes part.
: >"$work/ansible.cfg"
export ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/local-tmp \
  ANSIBLE_REMOTE_TEMP=$work/remote-tmp ANSIBLE_COLLECTIONS_PATH=$work/collections \
  ANSIBLE_COLLECTIONS_SCAN_SYS_PATH=false ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_STDOUT_CALLBACK=default LC_ALL=C.UTF-8
unset ANSIBLE_INVENTORY ANSIBLE_LIBRARY ANSIBLE_ROLES_PATH

ansible-galaxy collection build "$collection" --output-path "$work/dist" >"$work/build.out" 2>&1 ||
  { cat "$work/build.out"; fail "the collection did not build"; }
tarball=$work/dist/swaptex-swaptex-$version.tar.gz
[ -f "$tarball" ] || fail "no $(basename "$tarball"): galaxy.yml's version is not the program's $version"
ansible-galaxy collection install --offline -p "$work/collections" "$tarball" >"$work/install.out" 2>&1 ||
  { cat "$work/install.out"; fail "the collection did not install"; }
installed=$work/collections/ansible_collections/swaptex/swaptex
[ -f "$installed/plugins/modules/replace.py" ] || { echo "FAIL: nothing installed"; exit 1; }

doc=$(ansible-doc swaptex.swaptex.replace 2>&1) || fail "ansible-doc failed: $doc"
for part in "> SWAPTEX.SWAPTEX.REPLACE    ($installed/plugins/modules/replace.py)" "= find" "= path" \
  "- case_sensitive" "choices: [space, zero, cstring, slash]" "EXAMPLES:" \
  "swaptex.swaptex.replace:" "RETURN VALUES:" "- summary"; do
  [[ $doc == *"$part"* ]] || fail "ansible-doc does not show '$part'"
done

play() {
  ansible-playbook -i localhost, -c local -e "swaptex=$swaptex" "$@" 2>&1
}
recap() { grep -o 'changed=[0-9]*' <<<"$1" | tail -1; }

file=$work/notes.txt
printf 'one hello\ntwo\nthree HELLO\n' >"$file"
stamp=$(stat -c %y "$file")
out=$(play --check --diff -e "file=$file" "$here/change.yml") || fail "the check failed: $out"
[ "$(recap "$out")" = changed=1 ] || fail "the check did not report changed=1: $out"
[[ $out == *$'\n+1: one HOWDY\n+3: three HOWDY\n'* ]] || fail "the check did not show the new text: $out"
[ "$(cat "$file")" = $'one hello\ntwo\nthree HELLO' ] || fail "the check changed the file"
[ "$(stat -c %y "$file")" = "$stamp" ] || fail "the check wrote the file"
[ "$(ls "$work"/notes.*)" = "$file" ] || fail "the check left $(ls "$work"/notes.*)"

out=$(play --diff -e "file=$file" "$here/change.yml") || fail "the change failed: $out"
[ "$(recap "$out")" = changed=1 ] || fail "the change did not report changed=1: $out"
[[ $out == *$'\n-1: one hello\n-3: three HELLO\n+1: one HOWDY\n+3: three HOWDY\n'* ]] ||
  fail "--diff did not show the old and the new text: $out"
[ "$(cat "$file")" = $'one HOWDY\ntwo\nthree HOWDY' ] || fail "the file is $(cat "$file")"
out=$(play -e "file=$file" "$here/change.yml") || fail "the second run failed: $out"
[ "$(recap "$out")" = changed=0 ] || fail "the second run did not report changed=0: $out"

files=$work/files
mkdir -p "$files/tree/skip"
printf 'hello, Hello\n' >"$files/report.txt"
printf 'hello hello\n' >"$files/expect.txt"
printf 'first\ncd ~/$HOME\nls ~/$home ~/$HOME\n' >"$files/shell.txt"
printf 'caf\xe9 cr\xe8me\n' >"$files/latin1.txt"
{ printf '\177ELF'; head -c 36 /dev/zero; printf 'v1.2\0tail\n'; } >"$files/zero.bin"
{ printf '\177ELF'; head -c 12 /dev/zero; printf '/opt/oldprefix/lib:/opt/oldprefix/bin\0tail\0'; } \
  >"$files/cstring.bin"
printf 'prefix=/opt/oldprefix\n' >"$files/slash.txt"
{
  printf '%s hello %s\n' "$(printf 'x%.0s' {1..300})" "$(printf 'y%.0s' {1..300})"
  for n in $(seq 2 25); do printf 'line %d hello\n' "$n"; done
} >"$files/many.txt"
printf 'hello\n' >"$files/tree/caf"$'\xe9'".txt"
printf 'hello\n' >"$files/tree/skip/left.txt"
printf 'report.txt: 1 change\n' >"$files/text-report"
printf '{"file": "report.txt", "path": null, "sta' >"$files/cut-report"
fake=false
[ "$kind" = fake ] && fake=true
out=$(play -e "work=$files" -e "fake=$fake" "$here/replace.yml") || fail "replace.yml failed: $out"
[ "$(cat "$files/tree/skip/left.txt")" = hello ] || fail "an excluded file changed"

echo "$failures failed"
[ "$failures" -eq 0 ]
