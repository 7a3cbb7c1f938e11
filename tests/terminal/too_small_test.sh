#!/usr/bin/env bash
# Starts swaptex in a detached tmux window of 70x20, where it shows only the
# notice that the terminal is too small, and sends what would open File,
# Open there (keys, a paste, a click): none of it may act. Then the window
# grows to 80x25: the desktop shows with nothing open, and keys work.
# At 80x24 Ctrl+C, which the notice names, leaves the program.
# Usage: too_small_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: too_small_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
harnessStart small

mkdir "$work/files"
printf 'abc\r\n' >"$work/files/note.txt"
paneWidth=70
paneHeight=20
startShell swt -c "$work/files"
typeLine "$(printf '%q' "$program")"
noticeUp() { flagIs alternate_on 1 && paneHas "This program needs a terminal of at least 80x25."; }
waitFor noticeUp || die "no notice that the terminal is too small"
paneHas "Ctrl+C quits" || fail "the notice does not say how to leave"

tmx send-keys -t t M-f
tmx send-keys -t t o
pasteText 'fo'
click 2 7
tmx send-keys -t t -l fo
tmx send-keys -t t Enter
# Ctrl+L, which works behind the notice, comes after all of it: once the
# notice is written again, the program has read the rest while it showed.
redrawMarker "behind the notice"
noticeUp || fail "the notice went away while the window stayed small"

tmx resize-window -t t -x 80 -y 25
waitFor desktopUp || die "the desktop did not appear at 80x25"
# Anything kept from behind the notice would have acted before the program
# reads another key: it reads the terminal only once no key waits.
redrawMarker "at 80x25"
pattern=$(textAt 3 1 1)
[[ $pattern == [░╬┼╪] ]] || fail "row 3 holds no desktop pattern: '$pattern'"
patternRow=$(printf "%.0s$pattern" {1..80})
changedRows=""
for row in {3..24}; do
  [[ $(textAt "$row" 1 80) == "$patternRow" ]] || changedRows+=" $row"
done
[[ -z $changedRows ]] || fail "rows$changedRows are not the bare desktop"
expectText 25 1 "$(printf '%80s' '')" "the help row"
expectColour 2 6 4 7 "the bar's File, not highlighted"

tmx send-keys -t t M-f
waitFor fileMenuOpen || fail "Alt+F did not open the File menu after the resize"
tmx send-keys -t t Escape
waitFor textIs 3 1 "$patternRow" || fail "Esc did not close the File menu"
exitToShell
expectShellAnswers

# At 80x24, one row short, the notice is the way out: Ctrl+C ends the
# program and gives the terminal back.
tmx resize-window -t t -x 80 -y 24
typeLine "clear; $(printf '%q' "$program")"
waitFor noticeUp || die "no notice at 80x24"
paneHas "This one is 80x24" || fail "the notice does not give the size 80x24"
tmx send-keys -t t C-c
waitFor flagIs alternate_on 0 || die "Ctrl+C did not leave the notice"
waitFor flagIs mouse_any_flag 0 || fail "after Ctrl+C the mouse is still reported"
waitFor flagIs cursor_flag 1 || fail "after Ctrl+C the cursor is hidden"
typeLine 'echo "done-$$ status=$?"'
waitFor paneHas "done-$shellPid status=130" || fail "the program did not end by Ctrl+C"
finish
