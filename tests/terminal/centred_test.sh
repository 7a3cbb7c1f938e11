#!/usr/bin/env bash
# Starts swaptex in a detached tmux window of 100x31, larger than the
# screen: the 80x25 screen shows centred (3 rows and 10 columns in) on
# black, a click at the centred File opens its menu, and clicks on the
# black margin do nothing. After a resize to 120x35 the screen moves to
# its new centre with the old place cleared.
# Usage: centred_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u
shopt -s extglob

program=${1:?usage: centred_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
harnessStart centred

mkdir "$work/cwd"
paneWidth=100
paneHeight=31
startShell swt -c "$work/cwd"
typeLine "$(printf '%q' "$program")"

# The screen's top left corner on the pane, 0-based.
top=3
left=10
at() { echo $(($1 + top)) $(($2 + left)); }
# shellcheck disable=SC2317 # called through waitFor
centredUp() { flagIs alternate_on 1 && textIs $((2 + top)) $((1 + left)) "     File     About"; }
centredMenuOpen() {
  textIs $((3 + top)) $((6 + left)) "┌───────┐" && textIs $((8 + top)) $((6 + left)) "└───────┘"
}
# Everything around the screen: blank in the terminal's default colours
# (the pane's text has its trailing blanks cut).
checkMargins() {
  local what=$1 row line
  for ((row = 1; row <= paneHeight; row++)); do
    line=$(paneText | sed -n "${row}p")
    if ((row <= top || row > top + 25)); then
      [[ -z $line ]] || fail "$what: row $row is not blank"
    else
      [[ $(textAt "$row" 1 "$left") == "$(printf '%*s' "$left" '')" ]] ||
        fail "$what: row $row is not blank left of the screen"
      ((${#line} <= left + 80)) || fail "$what: row $row is not blank right of the screen"
    fi
  done
  [[ $(colourAt $((top + 1)) "$left") == "39/49" ]] || fail "$what: the margin is not in default colours"
  # A cleared cell after the last drawn one of its row is not even listed.
  [[ $(colourAt $((top + 1)) $((left + 81))) == @(39/49|none) ]] ||
    fail "$what: the margin right of the screen is not in default colours"
}

waitFor centredUp || die "the menu bar did not appear centred at row $((2 + top)), column $((1 + left))"
# shellcheck disable=SC2046 # at gives the row and the column
expectText $(at 1 1) "──────" "banner row left of the banner"
# shellcheck disable=SC2046
expectText $(at 1 7) " Swaptex/386 v 4.2 " "banner"
expectText 4 11 "──────" "the banner row at row 4, column 11"
expectColour 4 11 14 0 "the line of the banner row"
expectText $((25 + top)) $((1 + left)) "$(printf '%80s' '')" "help row"
expectColour $((25 + top)) $((80 + left)) 0 7 "the help row's last cell"
checkMargins "at 100x31"
expectFlag cursor_flag 0 "on the desktop"
desktop=$(pane)

# shellcheck disable=SC2046
click $(at 2 7)
waitFor centredMenuOpen || die "a click on the centred File did not open the File menu"
# shellcheck disable=SC2046
expectText $(at 4 6) "│ Open  │" "File menu"
expectText $((25 + top)) $((28 + left + 1)) "Change Text in a file" "help line of Open"
# Left of the screen on the row of Open, and above the screen over File:
# both outside the screen, so nothing happens (a click moved onto the
# screen would land on the desktop or the bar and close the menu). Then a
# click on Open: clicks are taken in order, so its dialog shows only if the
# menu was still open where it was.
click $((4 + top)) 3
click 1 $((7 + left))
# shellcheck disable=SC2046
click $(at 4 8)
# shellcheck disable=SC2317 # called through waitFor
dialogUp() { paneHas "File Name:"; }
waitFor dialogUp || fail "a click on the black margin closed the File menu (a click on Open did not open the dialog)"
tmx send-keys -t t Escape
waitFor paneIs "$desktop" || die "Esc did not go back to the desktop"

# A larger window moves the screen to its new centre.
tmx resize-window -t t -x 120 -y 35
paneWidth=120
paneHeight=35
top=5
left=20
waitFor centredUp || die "after the resize the screen is not centred at row 7, column 21"
checkMargins "at 120x35"
desktop=$(pane)
# shellcheck disable=SC2046
click $(at 2 7)
waitFor centredMenuOpen || fail "after the resize a click on File did not open its menu"
tmx send-keys -t t Escape
waitFor paneIs "$desktop" || fail "Esc did not close the File menu after the resize"

# Exit through the centred menu.
tmx send-keys -t t M-f
waitFor centredMenuOpen || die "Alt+F did not open the File menu for Exit"
tmx send-keys -t t e
waitFor flagIs alternate_on 0 || die "Exit did not leave the full screen"
waitFor flagIs mouse_any_flag 0 || fail "after Exit: #{mouse_any_flag} is '$(flag mouse_any_flag)', want '0'"
expectShellAnswers
finish
