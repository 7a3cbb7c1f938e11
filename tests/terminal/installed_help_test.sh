#!/usr/bin/env bash
# Installs the build under a prefix of its own (cmake --install --prefix),
# moves the installed tree elsewhere, and checks in a tmux pane that F1 on
# File, Open shows the help file of the moved tree: the program finds its
# help from where it lies, not from where the build was configured to go.
# Usage: installed_help_test.sh path/to/cmake path/to/build. Exit 0 pass,
# 1 fail, 77 skip.
set -u

cmake=${1:?usage: installed_help_test.sh path/to/cmake path/to/build}
build=${2:?usage: installed_help_test.sh path/to/cmake path/to/build}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
skipWithoutTmux

harnessStart installed_help
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  die "cmake --install failed"
}
mv "$work/prefix" "$work/moved"
program=$work/moved/bin/swaptex
requireProgram
help=$work/moved/share/swaptex/OPEN.HLP
[[ -r $help ]] || die "no installed help file at $help"
# A first line only this tree's copy has: help that came from anywhere else
# would not show it.
{
  printf 'MOVED TREE HELP\r\n'
  cat "$help"
} >"$work/OPEN.HLP" && mv "$work/OPEN.HLP" "$help"

startShell swt -c "$work"
typeLine "$(printf '%q' "$program")"
waitFor desktopUp || die "the desktop did not appear"
tmx send-keys -t t M-f
waitFor fileMenuOpen || die "Alt+F did not open the File menu"
tmx send-keys -t t F1
helpUp() { pane | sed -n 7p | grep -qF "OPEN.HLP"; }
waitFor helpUp || die "F1 on Open showed no help from the moved tree"
expectText 8 18 "MOVED TREE HELP" "the first line of the moved tree's OPEN.HLP"
tmx send-keys -t t Escape
waitFor fileMenuOpen || fail "Esc did not close the help window"
tmx send-keys -t t Escape
waitFor desktopUp || fail "Esc did not close the File menu"
exitToShell
expectShellAnswers
finish
