#!/usr/bin/env bash
# What terminfo says decides what the program does with a terminal: on one
# that cannot place the cursor (dumb, TERM unset) it says so and exits 1,
# writing no escape sequences and naming TERM's value, or that it is not
# set; on an 8-colour one (screen) bright colours come through bold, with no
# bright backgrounds; on one without an alternate screen (linux) the
# start-up report is written again at exit.
# Usage: terminfo_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: terminfo_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
harnessStart terminfo

startShell tit -c "$work"
for term in dumb unset; do
  # The status as "exited-N": the typed command holds no digit after it.
  if [[ $term == unset ]]; then
    typeLine "env -u TERM $(printf '%q' "$program") 2>err.txt; echo \"exited-\$?\""
  else
    typeLine "TERM=$term $(printf '%q' "$program") 2>err.txt; echo \"exited-\$?\""
  fi
  exitedWith() { pane | grep -q "^exited-[0-9]"; }
  waitFor exitedWith || die "no exit status with TERM $term"
  paneHas "exited-1" || fail "TERM $term: the program did not exit 1"
  flagIs alternate_on 0 || fail "TERM $term: the alternate screen was taken"
  grep -q "cannot place the cursor" "$work/err.txt" ||
    fail "TERM $term said: $(cat "$work/err.txt")"
  if [[ $term == unset ]]; then
    if ! grep -q "TERM is not set" "$work/err.txt" || grep -q "TERM=" "$work/err.txt"; then
      fail "unset TERM is not named as such: $(cat "$work/err.txt")"
    fi
  else
    grep -q "TERM=$term" "$work/err.txt" || fail "TERM $term is not named: $(cat "$work/err.txt")"
  fi
  typeLine clear
  waitFor textIs 1 1 'tit$ ' || die "the shell did not clear the pane"
done

# An 8-colour terminal: the bar's hot-key red stays red, the banner's bright
# white comes as bold white.
typeLine "TERM=screen $(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear on an 8-colour terminal"
line=$(tmx capture-pane -p -e -N -t t -S 0 -E 0)
[[ $line != *$'\e['9[0-7]* && $line != *$'\e['10[0-7]* ]] ||
  fail "an 8-colour terminal got bright colour codes: $(printf '%q' "$line")"
exitToShell
expectShellAnswers

# A terminal without an alternate screen (linux): the program clears the
# screen, and at exit writes the start-up report again, the prompt under it.
typeLine clear
waitFor textIs 1 1 'tit$ ' || die "the shell did not clear the pane"
typeLine "TERM=linux $(printf '%q' "$program")"
waitFor textIs 2 1 "     File     About" || die "the desktop did not appear on TERM=linux"
flagIs alternate_on 0 || fail "TERM=linux: an alternate screen was taken"
exitToShell
reportAtTop() { [[ $(rowText 1)$(rowText 2) == *"Swaptex/386 v4.2"* ]]; }
waitFor reportAtTop || fail "the start-up report was not written again at exit"
paneHas 'tit$' || fail "no prompt after the report"

# vt220's line-drawing strings end in padding ($<2>, $<4>), which is
# terminfo's markup for a delay, no bytes to send: in UTF-8 the frame's end
# of line drawing is all it takes, in the C locale every frame and line
# goes through them. Neither the pane nor the bytes the program wrote show
# any, and row 1 keeps its last cells.
for locale in C.UTF-8 C; do
  typeLine clear
  waitFor textIs 1 1 'tit$ ' || die "the shell did not clear the pane"
  raw="$work/vt220-$locale.bytes"
  tmx pipe-pane -t t "cat >>$(printf '%q' "$raw")"
  typeLine "TERM=vt220 LC_ALL=$locale $(printf '%q' "$program")"
  waitFor textIs 2 1 "     File     About" || die "the desktop did not appear on TERM=vt220 ($locale)"
  [[ $locale == C ]] && line='qqqqqqq' || line='───────'
  expectText 1 1 "${line:0:6} Swaptex/386 v 4.2 " "TERM=vt220 ($locale), row 1"
  expectText 1 74 "$line" "TERM=vt220 ($locale), row 1's end"
  # A menu's frame and its separator line: line drawing entered and left.
  tmx send-keys -t t M-f
  [[ $locale == C ]] && frame='lqqqqqqqk' || frame='┌───────┐'
  waitFor textIs 3 6 "$frame" || fail "TERM=vt220 ($locale): the File menu shows '$(textAt 3 6 9)'"
  paneHas '$<' && fail "TERM=vt220 ($locale): padding shows on the screen"
  tmx send-keys -t t e
  waitFor flagIs cursor_flag 1 || die "Exit did not end the program on TERM=vt220 ($locale)"
  expectShellAnswers
  tmx pipe-pane -t t
  grep -q 'Swaptex/386' "$raw" || die "TERM=vt220 ($locale): the program's bytes were not captured"
  grep -qF '$<' "$raw" &&
    fail "TERM=vt220 ($locale): the program wrote padding: $(grep -aoF '$<' "$raw" | head -n 3 | tr '\n' ' ')"
done

# In a locale that is not UTF-8 the keys typed arrive in its encoding: in
# the C locale (ASCII) a UTF-8 é is no character and types nothing, where
# read as UTF-8 it would type é. Lines come from the line-drawing set.
mkdir "$work/files"
printf 'abc' >"$work/files/note.txt"
typeLine "cd files && LC_ALL=C LANG=C $(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear in the C locale"
desktop=$(pane)
# The File menu, drawn with the line-drawing set (tmux shows its letters).
lineDrawnMenuOpen() { textIs 3 6 "lqqqqqqqk"; }
tmx send-keys -t t M-f
waitFor lineDrawnMenuOpen || die "Alt+F did not open the File menu in line drawing in the C locale"
tmx send-keys -t t o
dialogUp() { paneHas "File Name:"; }
waitFor dialogUp || die "File, Open did not show the file-open dialog in the C locale"
tmx send-keys -t t Enter
promptUp() { paneHas "String to Find:"; }
waitFor promptUp || die "Enter on the only file did not lead to the prompt"
tmx send-keys -t t -l 'caf'
tmx send-keys -t t -l $'\u00e9'
tmx send-keys -t t -l 'x'
waitFor textIs 7 30 "cafx" || fail "typed in the C locale, the field shows '$(textAt 7 30 6)'"
# Esc ends the command untouched. The desktop shows before Alt+F is sent:
# an ESC that another one follows at once is not read alone.
tmx send-keys -t t Escape
waitFor paneIs "$desktop" || die "Esc in the prompt did not go back to the desktop"
tmx send-keys -t t M-f
waitFor lineDrawnMenuOpen || fail "Alt+F did not open the File menu again in the C locale"
tmx send-keys -t t e
waitFor flagIs alternate_on 0 || die "Exit did not leave the full screen in the C locale"
finish
