#!/usr/bin/env bash
# Walks swaptex in a tmux pane through random steps of menus, F1 help, the
# About and Help boxes, the file-open dialog, the input dialog, its notice
# and the yes/no box, by keys, moving the mouse between them; at every wait
# the pointer must be drawn at the mouse's cell (its cell's colours
# inverted), however many redraws came before.
# Usage: pointer_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: pointer_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux

harnessStart pointer
mkdir "$work/cwd"
for name in a b c; do printf 'hello world\r\n' >"$work/cwd/$name.txt"; done
startShell swt -c "$work/cwd"
typeLine "$(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear"

# A move of the mouse with no button down, as the terminal reports it.
moveMouse() { tmx send-keys -t t -l $'\e'"[<35;$2;$1M"; }
# The pane stays as it is for longer than a pressed button is held.
settled() {
  local before now i
  before=$(pane -e)
  for ((i = 0; i < 20; i++)); do
    sleep 0.6
    now=$(pane -e)
    [[ $now == "$before" ]] && return 0
    before=$now
  done
  return 1
}
# The colours of a cell with the pointer over it: each colour's three
# colour bits inverted, as the pointer's XOR shows them.
invertedPair() {
  local fg=${1%/*} bg=${1#*/}
  echo "$((fg / 10 * 10 + (fg % 10 ^ 7)))/$((bg / 10 * 10 + (bg % 10 ^ 7)))"
}
# shellcheck disable=SC2317 # called through waitForSeconds
colourIs() { [[ $(colourAt "$1" "$2") == "$3" ]]; }

# The mouse goes elsewhere, the cell is read without the pointer, and the
# mouse comes back onto it: the pointer must show there at once.
checkPointer() {
  local what=$1 row=$((RANDOM % 25 + 1)) column=$((RANDOM % 80 + 1)) under want
  moveMouse $(((row + 11) % 25 + 1)) $(((column + 39) % 80 + 1))
  settled || fail "$what: the screen did not settle"
  under=$(colourAt "$row" "$column")
  want=$(invertedPair "$under")
  moveMouse "$row" "$column"
  waitForSeconds 3 colourIs "$row" "$column" "$want" ||
    fail "$what: no pointer at $row,$column: colours $(colourAt "$row" "$column"), want $want over $under"
}

keys() { tmx send-keys -t t "$@"; }
RANDOM=9
state=desk
stage=0
for ((step = 1; step <= 50; step++)); do
  case $state in
    desk)
      case $((RANDOM % 6)) in
        0) keys M-f; state=menu ;;
        1) keys M-a; state=menu ;;
        2) keys M-a a; state=box ;;
        3) keys M-a h; state=box ;;
        *)
          keys M-f o
          waitFor paneHas " Open " || die "step $step: File, Open showed no dialog"
          state=dialog
          ;;
      esac
      ;;
    menu)
      case $((RANDOM % 6)) in
        0) keys Down ;;
        1) keys Up ;;
        2) if ((RANDOM % 2)); then keys Left; else keys Right; fi ;;
        3) keys F1; state=help ;;
        *) keys Escape; state=desk ;;
      esac
      ;;
    help)
      case $((RANDOM % 3)) in
        0) keys Down ;;
        *) keys Escape; state=menu ;;
      esac
      ;;
    box) keys Escape; state=desk ;;
    dialog)
      case $((RANDOM % 5)) in
        0) keys Down ;;
        1) keys Up ;;
        2) keys Escape; state=desk ;;
        *)
          keys Enter
          waitFor paneHas "String to Find:" || die "step $step: no input dialog for the file"
          state=input stage=0
          ;;
      esac
      ;;
    input)
      case $stage in
        0) keys -l hello ;;
        1) keys Enter ;;
        2) keys -l hi ;;
        3) keys Enter; state=notice ;;
      esac
      stage=$((stage + 1))
      ;;
    notice)
      keys Escape
      waitFor paneHas "Is this file a text file?" || die "step $step: no yes/no box"
      state=yesno
      ;;
    yesno) keys Escape; state=desk ;;
  esac
  checkPointer "step $step (now $state)"
done

# Back to the desktop: Esc closes what is open, one box at a time.
case $state in
  help | notice) keys Escape; settled; keys Escape ;;
  desk) ;;
  *) keys Escape ;;
esac
settled
[[ $(cat "$work/cwd/a.txt") == $'hello world\r' ]] || fail "a file was changed"
exitToShell
expectShellAnswers
finish
