#!/usr/bin/env bash
# The program in a Latin-1 locale, behind luit (which turns the program's
# Latin-1 into the pane's UTF-8 and back, as a Latin-1 terminal would show
# and send it): typed é ä ü arrive, are kept, and show as é ä ü, not as
# plain letters.
# Usage: latin1_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip (no
# tmux, no luit, or no Latin-1 locale can be made).
set -u

program=${1:?usage: latin1_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
command -v luit >/dev/null 2>&1 || {
  echo "SKIP: luit is not installed"
  exit 77
}
harnessStart latin1

# A locale of our own, so that the machine needs none installed.
locales="$work/locales"
mkdir -p "$locales" "$work/files"
localedef -i en_US -f ISO-8859-1 "$locales/en_US.ISO-8859-1" >/dev/null 2>&1 || {
  echo "SKIP: no Latin-1 locale can be made (localedef, locales)"
  exit 77
}
printf 'abc' >"$work/files/note.txt"
startShell lat -c "$work/files"
typeLine "LOCPATH=$locales LC_ALL=en_US.ISO-8859-1 luit -- $(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear in the Latin-1 locale"

# Lines come from the line-drawing set, which tmux shows as its letters.
fileMenuOpen() { textIs 3 6 "lqqqqqqqk"; }
# luit may pass the Esc of Alt+F on alone when the machine is busy, and a
# lone Esc is a key of its own: once more then.
tmx send-keys -t t M-f
waitFor fileMenuOpen || { tmx send-keys -t t M-f && waitFor fileMenuOpen; } ||
  die "Alt+F did not open the File menu in the Latin-1 locale"
tmx send-keys -t t o
waitFor paneHas "File Name:" || die "File, Open did not show the file-open dialog"
tmx send-keys -t t Enter
waitFor paneHas "String to Find:" || die "Enter on the only file did not lead to the prompt"
tmx send-keys -t t -l 'café äü'
waitFor textIs 7 30 "café äü" || fail "typed é ä ü show as '$(textAt 7 30 7)'"
# Kept as they are: moving over them and typing after them leaves them be.
tmx send-keys -t t Home End
tmx send-keys -t t -l 'x'
waitFor textIs 7 30 "café äüx" || fail "after Home, End and x the field shows '$(textAt 7 30 8)'"
tmx send-keys -t t Escape
promptGone() { ! paneHas "String to Find:"; }
waitFor promptGone || die "Esc did not close the prompt"
exitToShell
# luit holds the terminal until it has seen the program end: what is typed
# before that goes to it, not to the shell.
luitGone() { ! pgrep -f "LOCPATH=$locales|$locales" >/dev/null 2>&1 && ! pgrep -f "luit -- $(printf '%q' "$program")" >/dev/null 2>&1; }
waitFor luitGone || fail "luit did not end after Exit"
expectShellAnswers
finish
