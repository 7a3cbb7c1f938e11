#!/usr/bin/env bash
# Pastes into swaptex in a detached 80x25 tmux pane as a terminal brackets
# them: at the desktop (no hot key acts), into the change prompt's first
# field (typed up to the line break, the prompt stays open, the file is not
# touched), and at shells run from the program and after it (they get the
# paste as plain text: the bracketing is given back with the other modes).
# Usage: paste_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: paste_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
harnessStart paste

mkdir "$work/files"
original=$'abc and XYZ\r\n'
printf '%s' "$original" >"$work/files/note.txt"
printf '%s' "$original" >"$work/original"

# dash: unlike bash it does not bracket pastes itself, so a mode left on
# shows in what it reads.
shellCommand="sh"
startShell swt -c "$work/files"
typeLine "PS1='in\$ ' SHELL=/bin/sh $(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear"
desktop=$(pane)
desktopBack() { [[ $(pane) == "$desktop" ]]; }

aboutMenuOpen() { textIs 3 15 "┌───────┐" && textIs 4 15 "│ About │"; }
dialogUp() { textIs 6 11 "File Name:" && textIs 19 13 " Open "; }
promptUp() { textIs 7 11 "String to Find:" && textIs 9 11 "Change to String :"; }
cursorAt() { flagIs cursor_flag 1 && flagIs cursor_y $(($1 - 1)) && flagIs cursor_x $(($2 - 1)); }
fillers=$(printf '░%.0s' {1..40})

# The letters of a paste are no hot keys: after it, Alt+A opens the About
# menu from the plain bar, with nothing else open.
pasteAtTheDesktop() {
  local when=$1
  pasteText $'fo\n'
  tmx send-keys -t t M-a
  waitFor aboutMenuOpen || die "$when: Alt+A after a paste did not open the About menu"
  fileMenuOpen && fail "$when: the pasted f opened the File menu"
  dialogUp && fail "$when: the pasted letters opened the file-open dialog"
  tmx send-keys -t t Escape
  waitFor desktopBack || die "$when: Esc did not bring the desktop back"
}

# A shell given the terminal reads a paste as the plain text it is.
shellTakesAPaste() {
  local prompt=$1 when=$2
  waitFor paneHas "$prompt" || die "$when: no shell prompt"
  pasteText $'echo pasted-$((6*7))\n'
  waitFor paneHas "pasted-42" || fail "$when: the shell did not run the pasted command"
  paneHas "200~" && fail "$when: the shell was sent the paste's brackets"
}

pasteAtTheDesktop "at start"

# --- Into the prompt -----------------------------------------------------------
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu"
tmx send-keys -t t o
waitFor dialogUp || die "File, Open did not show the file-open dialog"
tmx send-keys -t t Enter
waitFor promptUp || die "Enter on the only file did not lead to the prompt"
waitFor cursorAt 7 30 || fail "the cursor is not at the start of the find field"
pasteText $'abc\nXYZ\n'
# A second paste, after the first in the same stream, tells when the first
# has been read.
pasteText 'dé'
waitFor textIs 7 30 "abcdé${fillers:5}" || fail "the find field does not show the pasted text"
promptUp || fail "the pasted line break ended the prompt"
expectText 9 30 "$fillers" "the replacement field after the paste"
cursorAt 7 35 || fail "the cursor is not after the pasted text"
tmx send-keys -t t Escape
waitFor desktopBack || die "Esc did not close the prompt"
cmp -s "$work/files/note.txt" "$work/original" || fail "the file changed after the pastes"
[[ -e $work/files/note.bak ]] && fail "a backup was written: the change ran"

# --- A shell run from the program, and back -----------------------------------
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu for Shell"
tmx send-keys -t t s
waitFor flagIs alternate_on 0 || die "Shell did not give the normal screen back"
shellTakesAPaste 'in$' "in the program's shell"
typeLine exit
waitFor desktopBack || die "the desktop did not come back after the shell"
pasteAtTheDesktop "after the shell"

# --- After Exit ----------------------------------------------------------------
exitToShell
shellTakesAPaste 'swt$' "after Exit"
expectShellAnswers
finish
