#!/usr/bin/env bash
# File, Shell in a real terminal: the shell starts on a cleared screen in
# light grey on black with its prompt at the top, none of what was there
# before showing; after it, File, Exit leaves the start-up report, not the
# shell's output, with the prompt right under it.
# Usage: shell_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: shell_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
harnessStart shell

startShell out -c "$work"
typeLine "echo HISTORY-LINE"
# The shell of File, Shell has a prompt of its own.
typeLine "PS1='in\$ ' SHELL=/bin/sh $(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear"

tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu"
tmx send-keys -t t s
shellUp() { flagIs alternate_on 0 && textIs 1 1 'in$ '; }
waitFor shellUp || die "File, Shell did not show the shell's prompt at the top of a cleared screen"
[[ $(flag cursor_y),$(flag cursor_x) == 0,4 ]] ||
  fail "the cursor is at $(flag cursor_y),$(flag cursor_x), not after the prompt on row 1"
leftovers=$(paneText | sed -n '2,$p' | grep -v '^$')
[[ -z $leftovers ]] || fail "the shell's screen still shows: $leftovers"
# Cleared to light grey on black, which the shell writes in (tmux shows
# no colour of a cleared cell).
expectColour 1 2 7 0 "the prompt"

typeLine "echo INSIDE-THE-SHELL"
waitFor paneHas INSIDE-THE-SHELL || fail "the shell did not answer"
typeLine exit
waitFor desktopUp || die "the desktop did not come back after the shell"

exitToShell
# The report is written again on a cleared screen: its empty first line,
# the title, and the prompt right under it.
reportBack() { textIs 2 1 "Swaptex/386 v4.2"; }
waitFor reportBack || fail "after Exit the start-up report is not at the top"
[[ -z $(rowText 1 | tr -d ' ') ]] || fail "row 1 is not the report's empty line: '$(rowText 1)'"
expectText 6 1 "Co-processor :" "the co-processor line"
expectColour 2 1 11 0 "report title, S"
paneHas INSIDE-THE-SHELL && fail "the shell's output still shows after Exit"
paneHas HISTORY-LINE && fail "the history before the program still shows after Exit"
promptRow=7
grep -qi microsoft /proc/version 2>/dev/null && promptRow=8
promptIs() { [[ $(rowText "$promptRow") == 'out$ '* ]]; }
waitFor promptIs || fail "the prompt is not right under the report (row $promptRow)"
[[ $(flag cursor_y) == $((promptRow - 1)) ]] || fail "the cursor is not on the prompt's row"
expectShellAnswers
finish
