#!/usr/bin/env bash
# Starts swaptex in a detached 80x25 tmux pane, writes garbage straight to
# the pane's terminal behind the program's back, and checks that Ctrl+L
# brings the desktop back exactly as it was (text and colours), also over
# an open menu, and that Ctrl+L reaches no box as a key.
# Usage: redraw_test.sh path/to/swaptex. Exit 0 pass, 1 fail, 77 skip.
set -u

program=${1:?usage: redraw_test.sh path/to/swaptex}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
requireProgram
skipWithoutTmux
harnessStart redraw

mkdir "$work/cwd"
startShell swt -c "$work/cwd"
typeLine "$(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear"
desktop=$(pane)
desktopColours=$(pane -e)
tty=$(flag pane_tty)
[[ -w $tty ]] || die "cannot write to the pane's terminal $tty"

# Garbage: a cleared screen with stray text in odd colours on it.
garble() {
  printf 'garbage\033[2J\033[5;5H\033[41mjunk\033[12;60Hmore junk\033[0m' >"$tty"
  waitFor paneHas "more junk" || die "the garbage did not reach the pane"
}
garble
[[ $(pane) != "$desktop" ]] || die "the pane is not garbled"
# Nothing repairs it on its own.
sleep 0.5
paneHas "more junk" || fail "the garbage went away before Ctrl+L"

tmx send-keys -t t C-l
waitFor paneIs "$desktop" || fail "Ctrl+L did not bring the desktop back"
[[ $(pane -e) == "$desktopColours" ]] || fail "the desktop's colours differ after Ctrl+L"

# Over an open menu: the menu comes back and stays open.
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu"
menu=$(pane -e)
garble
tmx send-keys -t t C-l
waitFor paneColoursAre "$menu" || fail "Ctrl+L did not redraw the open File menu"
tmx send-keys -t t Escape
waitFor paneIs "$desktop" || die "Esc did not close the File menu"

exitToShell
expectShellAnswers
finish
