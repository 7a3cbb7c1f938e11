#!/usr/bin/env bash
# Runs File, Open of swaptex in a detached 80x25 tmux pane on a fixture
# directory, twice: once by keyboard (answering YES: blanks) and once by
# mouse clicks (answering NO: zero bytes). Checks the dialogs, the progress
# window and the result box on the screen, and the changed file, its backup
# and its location log on the disk byte for byte; then Exit.
# Usage: change_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: change_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
harnessStart change

# --- The fixture: a directory the DOS view shows under its own name --------
dosChars="A-Z0-9_^\$~!{}()@'\`"
dosComponent="^[$dosChars]{1,8}(\\.[$dosChars]{1,3})?$"
# The DOS path of a host directory whose every name is already an 8.3 name;
# fails for any other.
dosPathOf() {
  local dos="C:" part
  local -a parts
  IFS=/ read -ra parts <<<"${1#/}"
  for part in "${parts[@]}"; do
    part=${part^^}
    [[ $part =~ $dosComponent ]] || return 1
    dos+="\\$part"
  done
  printf '%s\n' "$dos"
}
base=$(realpath "${TMPDIR:-/tmp}" 2>/dev/null)
dosPathOf "$base" >/dev/null 2>&1 || base=$(realpath /tmp)
fixture=""
for ((try = 0; try < 50; try++)); do
  candidate="$base/swt$(printf '%05d' $((RANDOM % 100000)))"
  if mkdir "$candidate" 2>/dev/null; then
    fixture=$candidate
    cleanupPaths+=("$fixture")
    break
  fi
done
[[ -n $fixture ]] || {
  echo "FAIL: no fixture directory in $base"
  exit 1
}
dosDir=$(dosPathOf "$fixture") || {
  echo "FAIL: $fixture has no plain DOS name"
  exit 1
}
mkdir "$fixture/sub"
printf 'nothing to change\r\n' >"$fixture/another.txt"
original1=$'Hello world, HELLO again, hello!\r\n'
printf '%s' "$original1" >"$fixture/letter.txt"

# The text cursor, visible, at a 1-based row and column.
cursorAt() { flagIs cursor_flag 1 && flagIs cursor_y $(($1 - 1)) && flagIs cursor_x $(($2 - 1)); }
colourIs() { [[ $(colourAt "$1" "$2") == "$(ansiPair "$3" "$4")" ]]; }
# A click as a hand makes it: the button held down for a moment.
heldClick() {
  tmx send-keys -t t -l $'\e'"[<0;$2;$1M"
  sleep 0.15
  tmx send-keys -t t -l $'\e'"[<0;$2;$1m"
}
# Compares a file with the bytes it should hold, and shows both if not.
expectBytes() {
  local path=$1 want=$2 what=$3
  if [[ ! -f $path ]]; then
    fail "$what: $path does not exist"
  elif ! cmp -s "$path" "$want"; then
    echo "FAIL: $what: $path differs"
    echo "--- want:"
    od -c "$want" | head -n 20
    echo "--- got:"
    od -c "$path" | head -n 20
    failures=$((failures + 1))
  fi
}
# How the 48-column file-name field shows a text: padded with ░, or its
# last 48 characters.
fillers=$(printf '░%.0s' {1..48})
fieldView() {
  local text=$1
  if ((${#text} <= 48)); then
    printf '%s%s' "$text" "${fillers:0:48-${#text}}"
  else
    printf '%s' "${text: -48}"
  fi
}
fieldShows() { textIs 6 22 "$(fieldView "$1")"; }
# The log of a run: the header, then one line per position.
writeLog() {
  local out=$1 find=$2 position
  shift 2
  {
    printf 'Location log for %s\r\n' "$dosDir\\LETTER.TXT"
    printf '\xc4%.0s' {1..75}
    printf '\r\n'
    for position in "$@"; do printf '%s found at  %s \r\n' "$find" "$position"; done
  } >"$out"
}

startShell swt -c "$fixture"
typeLine "$(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear"
desktop=$(pane)
desktopBack() { [[ $(pane) == "$desktop" ]]; }

# Screens of the road, in the order they come.
dialogUp() { textIs 6 11 "File Name:" && textIs 19 13 " Open "; }
promptUp() { textIs 7 11 "String to Find:" && textIs 9 11 "Change to String :"; }
typeNoticeUp() { textIs 12 30 " Unable to determine " && textIs 13 30 "    Type of file."; }
questionUp() { textIs 11 26 " Is this file a text file? " && textIs 13 27 " YES "; }
resultUp() { textIs 12 32 "Changed >HELLO<"; }
blankField=${fillers:0:40}

checkDialog() {
  local how=$1
  expectText 4 9 "┌[■]" "$how: dialog frame and close box"
  expectText 21 71 "┘" "$how: dialog bottom right"
  expectText 8 11 "┌" "$how: file box"
  expectText 17 54 "┘" "$how: file box"
  expectText 8 58 "┌" "$how: directory box"
  expectText 19 24 " Esc " "$how: Esc button"
  expectText 9 60 ".." "$how: parent entry"
  expectText 10 60 "SUB" "$how: subdirectory entry"
}

checkProgressWindow() {
  local how=$1 find=$2
  shift 2
  local row=5 position
  expectText 4 10 "┌───[ Swaptex v 4.2 ]" "$how: progress window title"
  expectText 4 72 "┐" "$how: progress window top right"
  expectText 23 10 "└" "$how: progress window bottom left"
  expectText 23 72 "┘" "$how: progress window bottom right"
  expectColour 4 10 14 1 "$how: progress frame"
  expectColour 4 16 15 1 "$how: progress title"
  for position in "$@"; do
    expectText "$row" 11 "$find found at  $position " "$how: progress line"
    row=$((row + 1))
  done
  expectColour 5 11 7 1 "$how: progress text"
  expectText "$row" 11 "$(printf '%60s' '')" "$how: nothing more in the progress window"
}

# --- First run: by keyboard, the text file padded with blanks -------------
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu"
tmx send-keys -t t o
waitFor dialogUp || die "File, Open did not show the file-open dialog"
checkDialog "keyboard"
waitFor fieldShows "$dosDir\\ANOTHER.TXT" || fail "the field does not show the first file"
expectText 9 13 "ANOTHER.TXT " "first file entry"
expectText 10 13 "LETTER.TXT  " "second file entry"
expectText 11 13 "$(printf '%12s' '')" "no third file entry"
expectText 17 13 "┤ 1 of 2 " "position indicator"
expectColour 9 13 14 0 "highlighted first file"
# The bottom row names the highlighted entry by its host name.
blankRow=$(printf '%80s' '')
nameRow() { printf ' %s%s' "$1" "${blankRow:0:79-${#1}}"; }
expectText 25 1 "$(nameRow another.txt)" "the host name of the first file"
expectColour 25 2 0 7 "the host name's colours"
# Tab: the directory list, then the field, then back to the file list.
tmx send-keys -t t Tab
waitFor colourIs 9 60 14 0 || fail "Tab did not move to the directory list"
expectColour 9 13 0 7 "file entry without the focus"
expectText 25 1 "$(nameRow ..)" "the name of the parent entry"
tmx send-keys -t t Tab
waitFor colourIs 6 22 14 0 || fail "Tab did not move to the file-name field"
expectColour 9 60 0 7 "directory entry without the focus"
expectText 25 1 "$blankRow" "the bottom row as before the dialog while the field has the focus"
tmx send-keys -t t Tab
waitFor colourIs 9 13 14 0 || fail "Tab did not come back to the file list"
tmx send-keys -t t Down
waitFor fieldShows "$dosDir\\LETTER.TXT" || fail "Down did not pick LETTER.TXT"
expectColour 10 13 14 0 "highlighted LETTER.TXT"
expectText 25 1 "$(nameRow letter.txt)" "the host name of the second file"
expectText 17 13 "┤ 2 of 2 " "position indicator on the second file"
tmx send-keys -t t Enter
waitFor promptUp || die "Enter on LETTER.TXT did not lead to the prompt"
expectText 6 9 "┌[■]" "prompt frame"
expectText 13 71 "┘" "prompt frame"
expectText 7 30 "$blankField" "empty find field"
expectText 9 30 "$blankField" "empty replacement field"
expectText 11 12 " Ok " "Ok button"
expectText 11 21 " Esc " "Esc button"
waitFor cursorAt 7 30 || fail "the cursor is not at the start of the find field"
tmx send-keys -t t -l HELLO
waitFor textIs 7 30 "HELLO${blankField:5}" || fail "HELLO did not appear in the find field"
tmx send-keys -t t Tab
waitFor cursorAt 9 30 || fail "Tab did not move to the replacement field"
tmx send-keys -t t -l HI
waitFor textIs 9 30 "HI${blankField:2}" || fail "HI did not appear in the replacement field"
tmx send-keys -t t Enter
waitFor typeNoticeUp || die "no notice that the type of the file is unknown"
tmx send-keys -t t Space
waitFor questionUp || die "no question whether it is a text file"
expectText 13 36 " NO " "NO button"
tmx send-keys -t t y
waitFor resultUp || die "no result box after YES"
checkProgressWindow "keyboard" HELLO 1 14 27
expectText 11 30 "┌[■]" "result box frame"
expectText 14 51 "┘" "result box frame"
expectText 13 32 "to >HI   < 3 Times" "result line"
expectColour 12 32 4 7 "result text"
tmx send-keys -t t Space
waitFor desktopBack || fail "closing the result box did not bring the desktop back"

writeLog "$work/log1" HELLO 1 14 27
printf '%s' "$original1" >"$work/bak1"
printf 'HI    world, HI    again, HI   !\r\n' >"$work/txt1"
expectBytes "$fixture/letter.txt" "$work/txt1" "the changed file (YES)"
expectBytes "$fixture/letter.bak" "$work/bak1" "the backup"
expectBytes "$fixture/letter.log" "$work/log1" "the location log"
printf 'nothing to change\r\n' >"$work/another"
expectBytes "$fixture/another.txt" "$work/another" "the file that was not chosen"
listing=$(cd "$fixture" && ls -A | tr '\n' ' ')
[[ $listing == "another.txt letter.bak letter.log letter.txt sub " ]] ||
  fail "the fixture holds: $listing"

# --- Second run: by mouse, a text file padded with zero bytes -------------
original2=$'Say hello to Hello.\r\n'
printf '%s' "$original2" >"$fixture/letter.txt"
click 2 7
waitFor fileMenuOpen || die "a click on File did not open the File menu"
click 4 8
waitFor dialogUp || die "a click on Open did not show the file-open dialog"
checkDialog "mouse"
expectText 9 13 "ANOTHER.TXT " "file entries"
expectText 10 13 "LETTER.BAK  " "file entries"
expectText 11 13 "LETTER.LOG  " "file entries"
expectText 12 13 "LETTER.TXT  " "file entries"
# A first click on an entry only highlights it, even one held a moment.
heldClick 12 15
waitFor fieldShows "$dosDir\\LETTER.TXT" || die "a click on LETTER.TXT did not pick it"
expectText 17 13 "┤ 4 of 4 " "position indicator after the click"
# Gone on by itself within a second: the pressed Open button, or the prompt.
wentOn() { textIs 19 13 "  Open " || promptUp; }
if waitForSeconds 1 wentOn; then
  fail "one click on LETTER.TXT, which was not highlighted, also opened it"
else
  click 19 15
fi
waitFor promptUp || die "a click on Open did not lead to the prompt"
tmx send-keys -t t -l hello
waitFor textIs 7 30 "hello${blankField:5}" || fail "hello did not appear in the find field"
# A click on the second field's row moves there.
click 9 45
waitFor cursorAt 9 30 || fail "a click on the second field's row did not move there"
tmx send-keys -t t -l hi
waitFor textIs 9 30 "hi${blankField:2}" || die "hi did not appear in the replacement field"
expectText 7 30 "hello${blankField:5}" "the find field after the click"
click 11 13
waitFor typeNoticeUp || die "a click on Ok did not go on to the type notice"
# A click outside a text box closes it.
click 20 5
waitFor questionUp || die "a click outside the notice did not lead to the question"
click 13 37
waitFor resultUp || die "no result box after a click on NO"
checkProgressWindow "mouse" HELLO 5 14
expectText 13 32 "to >hi   < 2 Times" "result line (zero bytes show blank)"
click 20 5
waitFor desktopBack || fail "a click outside the result box did not bring the desktop back"

writeLog "$work/log2" HELLO 5 14
printf '%s' "$original2" >"$work/bak2"
printf 'Say hi\0\0\0 to hi\0\0\0.\r\n' >"$work/txt2"
expectBytes "$fixture/letter.txt" "$work/txt2" "the changed file (NO)"
expectBytes "$fixture/letter.bak" "$work/bak2" "the fresh backup"
expectBytes "$fixture/letter.log" "$work/log2" "the rewritten location log"

# --- Exit --------------------------------------------------------------------
exitToShell
expectShellAnswers
finish
