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
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu"
menu=$(pane -e)
tmx send-keys -t t Escape
waitFor paneIs "$desktop" || die "Esc did not close the File menu"

# Nothing repairs the garbage on its own: Alt+F, sent after it, opens the
# File menu, which writes only the cells that changed, and the garbage
# elsewhere is still there once the menu shows.
garblePane
[[ $(pane) != "$desktop" ]] || die "the pane is not garbled"
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu over the garbage"
paneHas "more junk" || fail "the garbage went away before Ctrl+L"

# Over an open menu: the menu comes back and stays open.
tmx send-keys -t t C-l
waitFor paneColoursAre "$menu" || fail "Ctrl+L did not redraw the open File menu"
tmx send-keys -t t Escape
waitFor paneIs "$desktop" || die "Esc did not close the File menu"

# On the desktop.
garblePane
tmx send-keys -t t C-l
waitFor paneIs "$desktop" || fail "Ctrl+L did not bring the desktop back"
[[ $(pane -e) == "$desktopColours" ]] || fail "the desktop's colours differ after Ctrl+L"

exitToShell
expectShellAnswers
finish
