#!/usr/bin/env bash
# Runs swaptex from a shell in a detached 80x25 tmux pane and uses it as a
# person would: the start-up report, the desktop, the File menu by Alt+F and
# by a mouse click, the About box, F1 (and Alt+1) help on Open, and Exit
# back to the shell prompt with the report above it.
# Usage: program_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: program_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
helpFile="$(dirname "$program")/OPEN.HLP"

harnessStart program
mkdir "$work/cwd"
startShell swt -c "$work/cwd"

# The marker is printed by the shell (not echoed as typed) so that its line
# is the one right before the report.
typeLine "printf '%s-%s\\n' SWAPTEX BEFORE; $(printf '%q' "$program")"
# The normal screen: while the program runs it lies under the full screen.
normalScreen() { if flagIs alternate_on 1; then pane -a; else pane; fi; }
markerLine() { normalScreen | grep -n -x -- 'SWAPTEX-BEFORE *' | head -n 1 | cut -d: -f1; }
waitFor desktopUp || die "the desktop with its menu bar did not appear"

# --- The start-up report, on the normal screen under the full screen -------
marker=$(markerLine)
reportLine() { normalScreen | sed -n "$((marker + $1))p" | sed 's/ *$//'; }
if [[ -z $marker ]]; then
  fail "the marker line is not on the normal screen"
else
  [[ -z $(reportLine 1) ]] || fail "the report does not begin with an empty line: '$(reportLine 1)'"
  [[ $(reportLine 2) == "Swaptex/386 v4.2" ]] || fail "report title is '$(reportLine 2)'"
  [[ -n $(reportLine 3) && -n $(reportLine 4) ]] || fail "the two notice lines are missing"
  [[ -z $(reportLine 5) ]] || fail "no empty line before the co-processor line"
  [[ $(reportLine 6) == "Co-processor : Present" ]] || fail "co-processor line is '$(reportLine 6)'"
  if grep -qi microsoft /proc/version 2>/dev/null; then
    [[ $(reportLine 7) == "Multi-tasking under Windows." ]] || fail "no Windows line"
  else
    [[ -z $(reportLine 7) ]] || fail "a multitasking line outside Windows: '$(reportLine 7)'"
  fi
  # The title in the colour cycle light cyan, cyan, bright white; the type
  # in yellow after the label in light grey.
  expectColour $((marker + 2)) 1 11 0 "report title, S" -a
  expectColour $((marker + 2)) 2 3 0 "report title, w" -a
  expectColour $((marker + 2)) 3 15 0 "report title, a" -a
  expectColour $((marker + 6)) 1 7 0 "co-processor label" -a
  expectColour $((marker + 6)) 16 14 0 "co-processor type" -a
fi

# --- The desktop -------------------------------------------------------------
checkRunning() {
  expectFlag alternate_on 1 "$1"
  expectFlag mouse_any_flag 1 "$1"
  expectFlag cursor_flag 0 "$1"
}
checkRunning "on the desktop"
expectText 1 1 "──────" "banner row left of the banner"
expectText 1 7 " Swaptex/386 v 4.2 " "banner"
expectText 1 74 "───────" "banner row right of the banner"
expectText 1 73 " " "the blank that ends the banner"
expectColour 1 1 14 0 "the line of row 1"
expectColour 1 8 10 0 "banner text"
expectText 2 1 "     File     About$(printf '%61s' '')" "menu bar"
expectColour 2 1 0 7 "menu bar"
expectColour 2 6 4 7 "hot key F"
expectColour 2 7 0 7 "rest of File"
expectColour 2 15 4 7 "hot key A"
expectText 25 1 "$(printf '%80s' '')" "help row"
expectColour 25 1 0 7 "help row"
expectColour 25 80 0 7 "help row"
pattern=$(textAt 3 1 1)
[[ $pattern == [░╬┼╪] ]] || fail "row 3 holds no desktop pattern: '$pattern'"
patternRow=$(printf "%.0s$pattern" {1..80})
for row in {3..24}; do
  [[ $(textAt "$row" 1 80) == "$patternRow" ]] || fail "row $row is not filled with the pattern"
done
desktop=$(pane)
desktopColours=$(pane -e)
desktopBack() { [[ $(pane) == "$desktop" ]]; }

# --- The File menu by Alt+F ---------------------------------------------------
checkFileMenu() {
  local how=$1
  expectText 3 6 "┌───────┐" "$how: File menu top"
  expectText 4 6 "│ Open  │" "$how: File menu"
  expectText 5 6 "│ Shell │" "$how: File menu"
  expectText 6 6 "├───────┤" "$how: File menu separator"
  expectText 7 6 "│ Exit  │" "$how: File menu"
  expectText 8 6 "└───────┘" "$how: File menu bottom"
  expectText 25 1 "$(printf '%28s' '')Change Text in a file$(printf '%31s' '')" "$how: help line of Open"
}
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu"
checkFileMenu "Alt+F"
expectColour 4 7 15 0 "highlighted Open"
expectColour 5 8 4 7 "hot key S of Shell"
expectColour 5 9 0 7 "Shell, not highlighted"
expectColour 2 6 15 0 "File highlighted on the bar"
# Down twice steps over the separator onto Exit.
tmx send-keys -t t Down
waitFor textIs 25 34 "Shell to Dos" || fail "Down did not reach Shell"
tmx send-keys -t t Down
waitFor textIs 25 26 "Quit Program and Exit to Dos" || fail "Down did not step over the separator"
expectColour 7 8 15 0 "highlighted Exit"
tmx send-keys -t t Escape
waitFor desktopBack || die "Esc did not put the desktop back as it was"
[[ $(pane -e) == "$desktopColours" ]] || fail "the desktop's colours differ after the menu closed"

# --- The File menu by a mouse click -----------------------------------------
click 2 7
waitFor fileMenuOpen || die "a click on File did not open the File menu"
checkFileMenu "click"
# A click on About on the bar walks over to the About menu.
aboutMenuOpen() { textIs 3 15 "┌───────┐" && textIs 4 15 "│ About │"; }
click 2 17
waitFor aboutMenuOpen || fail "a click on About did not open the About menu"
expectText 4 6 "${patternRow:0:9}" "the File menu after the walk to About"
tmx send-keys -t t Escape
waitFor desktopBack || die "Esc did not close the menu opened by mouse"

# --- About -------------------------------------------------------------------
tmx send-keys -t t M-a
waitFor aboutMenuOpen || die "Alt+A did not open the About menu"
expectText 5 15 "├───────┤" "About menu separator"
expectText 6 15 "│ Help  │" "About menu"
expectText 7 15 "└───────┘" "About menu bottom"
expectText 25 33 "About SWAPTEX" "help line of About"
tmx send-keys -t t Enter
aboutBoxUp() { rowText 11 | grep -qF "Swaptex/386 v4.2"; }
waitFor aboutBoxUp || die "Enter on About did not show the About box"
# Six lines, centred: rows 9 to 16; the left column from the width, a half
# going to the even neighbour.
line9=$(rowText 9)
beforeLeft=${line9%%┌*}
beforeRight=${line9%%┐*}
left=$((${#beforeLeft} + 1))
right=$((${#beforeRight} + 1))
if ((left > 80 || right > 80 || right <= left)); then
  fail "no top frame of the About box on row 9"
else
  width=$((right - left + 1))
  twice=$((80 - (width - 1)))
  wantLeft=$((twice / 2))
  ((twice % 2 == 1 && wantLeft % 2 == 1)) && wantLeft=$((wantLeft + 1))
  ((left == wantLeft)) || fail "About box at columns $left-$right is not centred (want left $wantLeft)"
  expectText 9 $((left + 1)) "[■]" "close box of the About box"
  expectText 16 "$left" "└" "About box bottom left"
  expectText 16 "$right" "┘" "About box bottom right"
  expectText 11 $((left + 8)) "Swaptex/386 v4.2" "About box title line"
  expectColour 11 $((left + 8)) 4 7 "About box text"
  expectColour 17 $((left + 2)) 8 0 "About box shadow below"
  expectColour 10 $((right + 1)) 8 0 "About box shadow right"
fi
tmx send-keys -t t Space
waitFor desktopBack || die "a key did not close the About box"

# --- F1 on Open: the help file -----------------------------------------------
# The text rows as the viewer lays them out: CR LF lines, tabs as blanks,
# 45 columns.
helpLines=()
if [[ -r $helpFile ]]; then
  mapfile -t helpLines < <(iconv -f CP437 -t UTF-8 "$helpFile" | tr -d '\r' | tr '\t' ' ')
else
  fail "no help file beside the program: $helpFile"
fi
helpRow() { printf '%-45.45s' "${helpLines[$1]:-}"; }
checkHelpText() {
  local first=$1 i
  for ((i = 0; i < 10; i++)); do
    expectText $((8 + i)) 18 "$(helpRow $((first + i)))" "help text line $((first + i + 1))"
  done
}
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu again"
tmx send-keys -t t F1
helpUp() { pane | sed -n 7p | grep -qF "OPEN.HLP"; }
waitFor helpUp || die "F1 on Open did not show OPEN.HLP"
expectText 7 16 "┌[■]" "help window top left"
expectText 7 64 "┐" "help window top right"
expectText 18 16 "└" "help window bottom left"
expectText 18 54 "[◄ ▲ ▼ ►]─┘" "help window scroll buttons"
# The title centred on the 47 columns between the corners, the odd one
# going right; the close box covers the first three.
line=$(printf '─%.0s' {1..18})
expectText 7 20 "${line:0:14}┤ OPEN.HLP ├$line┐" "help window title"
checkHelpText 0
if ((${#helpLines[@]} > 10)); then
  tmx send-keys -t t Down
  waitFor textIs 8 18 "$(helpRow 1)" || fail "Down did not scroll the help text"
  checkHelpText 1
fi
tmx send-keys -t t Escape
helpGone() {
  local row
  fileMenuOpen && textIs 7 17 "${patternRow:0:64}" || return 1
  for row in {9..19}; do textIs "$row" 1 "$patternRow" || return 1; done
}
waitFor helpGone || fail "Esc did not close the help window back to the menu"
checkFileMenu "after the help window"
tmx send-keys -t t Escape
waitFor desktopBack || die "Esc did not close the menu after the help window"
# Alt+1 stands in for F1, which many terminals keep for themselves.
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu for Alt+1"
tmx send-keys -t t M-1
waitFor helpUp || fail "Alt+1 on Open did not show OPEN.HLP"
tmx send-keys -t t Escape
waitFor helpGone || fail "Esc did not close the help window opened by Alt+1"
tmx send-keys -t t Escape
waitFor desktopBack || die "Esc did not close the menu after Alt+1"

# --- Exit ----------------------------------------------------------------------
exitToShell
paneHas "File     About" && fail "the desktop is still on the normal screen"
marker=$(markerLine)
if [[ -z $marker ]]; then
  fail "after Exit the marker line is gone"
else
  [[ $(reportLine 2) == "Swaptex/386 v4.2" ]] || fail "after Exit the report title is gone"
  [[ $(reportLine 6) == "Co-processor : Present" ]] || fail "after Exit the co-processor line is gone"
  promptRow=$((marker + 7))
  grep -qi microsoft /proc/version 2>/dev/null && promptRow=$((promptRow + 1))
  promptIs() { [[ $(pane | sed -n "${promptRow}p") == 'swt$ '* ]]; }
  waitFor promptIs || fail "the prompt is not right under the report (row $promptRow)"
  [[ $(flag cursor_y) == $((promptRow - 1)) ]] || fail "the cursor is not on the prompt's row"
fi
expectShellAnswers
finish
