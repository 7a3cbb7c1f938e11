#!/usr/bin/env bash
# Runs window_demo in a detached 80x25 tmux pane and checks what the
# terminal shows while it runs, and that the terminal is given back intact
# after a key ends it, after termination and crash signals, on Ctrl+Z (and
# taken back on fg), while a child program runs and after a too small
# terminal grows back to 80x25.
# Usage: window_demo_test.sh path/to/window_demo. Exit 0 pass, 1 fail, 77 skip.
set -u

demo=${1:?usage: window_demo_test.sh path/to/window_demo}
# shellcheck source=SCRIPTDIR/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/tmux_harness.sh"
skipWithoutTmux
harnessStart demo
waitSeconds=10

# The typed command line itself holds "DEMO-EXIT=$?": only a number counts.
demoEnded() { paneText | grep -qE -- 'DEMO-EXIT=[0-9]'; }
expectCell() {
  local row=$1 column=$2 want=$3 got
  got=$(textAt "$row" "$column" 1)
  [[ $got == "$want" ]] || fail "cell $row,$column shows '$got', want '$want'"
}

startShell demo

checkRunning() {
  local when=$1
  expectFlag alternate_on 1 "$when"
  expectFlag mouse_any_flag 1 "$when"
  expectFlag cursor_flag 0 "$when"
  expectFlag wrap_flag 0 "$when"
}

# Checks the shell has the normal screen back, with the text printed before.
checkRestored() {
  local when=$1 before=$2
  expectFlag alternate_on 0 "$when"
  expectFlag mouse_any_flag 0 "$when"
  expectFlag cursor_flag 1 "$when"
  expectFlag wrap_flag 1 "$when"
  paneHas "$before" || fail "$when: the text printed before the program is gone"
  [[ $(paneText | grep -v '^$' | tail -n 1) == 'demo$' ]] || fail "$when: no fresh prompt at the end"
}

# The start-up line stays on the normal screen, where the cursor stood: the
# row after the text printed before. Sets startRow.
checkStartLine() {
  local before
  before=$(paneText | grep -n -x -- "$1" | head -n 1 | cut -d: -f1)
  startRow=$((before + 1))
  [[ -n $before && $(paneText | sed -n "${startRow}p") == "DEMO-REPORT" ]] ||
    fail "the start-up line is not on row $startRow, after $1"
}

# --- A key ends the demo --------------------------------------------------
typeLine "echo BEFORE-KEY; $demo; echo DEMO-EXIT=\$?"
if waitFor paneHas DEMO-READY; then
  checkRunning "while running"
  for glyph in ┌ ┐ └ ┘ ─ │ ╔ ╗ ╚ ╝ ═ ║ ╒ ╕ ╓ ╖ ╙ ╜ ┤ ├ ╡ ╞; do
    paneHas "$glyph" || fail "frame glyph $glyph missing"
  done
  for glyph in ☺ ► ◄ ↑ ↓ → ← ▲ ▼ ⌂ ░ ▓ █ α ß ■; do
    paneHas "$glyph" || fail "byte glyph $glyph missing"
  done
  # Exact places: the corners, and in the byte table byte 0 as a blank,
  # 1 as ☺, 27 as ← and 254 as ■.
  expectCell 3 2 ┌
  expectCell 3 28 ╔
  expectCell 3 76 ╕
  expectCell 10 24 ╖
  expectCell 17 7 ' '
  expectCell 17 8 ☺
  expectCell 17 34 ←
  expectCell 20 69 ■
  colours=$(paneText -e)
  grep -qE $'\e\\[([0-9;]*;)?44m' <<<"$colours" || fail "no blue background (44)"
  grep -qE $'\e\\[([0-9;]*;)?90m' <<<"$colours" || fail "no dark grey shadow (90)"
  grep -qE $'\e\\[([0-9;]*;)?93m' <<<"$colours" || fail "no yellow foreground (93)"

  tmx send-keys -t t q
  waitFor demoEnded || fail "the demo did not end on a key"
  paneHas DEMO-EXIT=0 || fail "the demo did not exit with status 0"
  paneHas DEMO-DONE || fail "the demo did not finish normally"
  checkRestored "after a key" BEFORE-KEY
  checkStartLine BEFORE-KEY
  # The demo did not wait for the terminal to say where its cursor stood,
  # and took the answer when it came.
  paneHas "DEMO-DONE start=$startRow,1" || fail "the cursor's place was not taken (row $startRow)"
else
  fail "the demo never showed its marker"
fi

# --- Termination and crash signals end the demo ---------------------------
# A non-interactive bash runs the demo, so that the exit line is printed
# whatever signal ended it (an interactive one drops it after SIGINT).
for pair in TERM:143 HUP:129 INT:130 SEGV:139; do
  sig=${pair%%:*} status=${pair##*:}
  typeLine "clear; echo BEFORE-$sig; bash -c 'ulimit -c 0; \"\$0\"; echo DEMO-EXIT=\$?' $demo 2>/dev/null"
  if waitFor paneHas DEMO-READY; then
    checkRunning "before SIG$sig"
    pid=$(paneText | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2)
    if [[ -n $pid ]]; then
      kill "-$sig" "$pid"
      waitFor demoEnded || fail "the demo did not end on SIG$sig"
      paneHas "DEMO-EXIT=$status" || fail "the demo did not die by SIG$sig (status $status)"
      checkRestored "after SIG$sig" "BEFORE-$sig"
      checkStartLine "BEFORE-$sig"
    else
      fail "no pid in the marker (SIG$sig)"
    fi
  else
    fail "the demo never showed its marker (SIG$sig)"
  fi
done

# --- Ctrl+Z gives the terminal back, fg takes it again and redraws --------
typeLine "clear; echo BEFORE-STOP; $demo"
if waitFor paneHas DEMO-READY; then
  tmx send-keys -t t C-z
  if waitFor paneHas Stopped; then
    checkRestored "after Ctrl+Z" BEFORE-STOP
    typeLine "fg"
    waitFor paneHas DEMO-READY || fail "fg did not redraw the demo"
    checkRunning "after fg"
    expectCell 3 2 ┌
  else
    fail "Ctrl+Z did not stop the demo"
  fi
  # A terminal too small shows the notice; back at 80x25 the screen returns.
  tmx resize-window -t t -x 60 -y 20
  waitFor paneHas "at least 80x25" || fail "no notice in a 60x20 terminal"
  paneHas DEMO-READY && fail "the screen is still drawn in a 60x20 terminal"
  tmx resize-window -t t -x 80 -y 25
  waitFor paneHas DEMO-READY || fail "the screen did not come back at 80x25"
  expectCell 17 34 ←
  tmx send-keys -t t q
  waitFor paneHas DEMO-DONE || fail "the demo did not end after fg"
  checkRestored "after fg and a key" BEFORE-STOP
else
  fail "the demo never showed its marker for Ctrl+Z"
fi

# --- A child program gets the terminal in its normal modes ---------------
childRunning() { paneText | grep -q -x CHILD-RUNNING; }
typeLine "clear; echo BEFORE-CHILD; DEMO_CHILD='echo CHILD-RUNNING; sleep 2' $demo"
if waitFor paneHas DEMO-READY; then
  tmx send-keys -t t c
  if waitFor childRunning; then
    expectFlag alternate_on 0 "while a child runs"
    expectFlag mouse_any_flag 0 "while a child runs"
    expectFlag wrap_flag 1 "while a child runs"
  else
    fail "the child did not run"
  fi
  waitFor paneHas CHILD-STATUS=0 || fail "the demo did not come back after the child"
  checkRunning "after the child"
  expectCell 3 28 ╔
  tmx send-keys -t t q
  waitFor paneHas DEMO-DONE || fail "the demo did not end after the child"
else
  fail "the demo never showed its marker for the child"
fi

# An interactive shell takes the terminal's foreground; killed, it cannot
# give it back, and the demo must take it back rather than be stopped.
typeLine "clear; DEMO_CHILD='exec bash --norc --noprofile -ic \"kill -KILL \\\$\\\$\"' $demo"
if waitFor paneHas DEMO-READY; then
  tmx send-keys -t t c
  waitFor paneHas CHILD-STATUS=137 || fail "the demo did not come back after a killed shell"
  checkRunning "after a killed shell"
  tmx send-keys -t t q
  waitFor paneHas DEMO-DONE || fail "the demo did not end after a killed shell"
else
  fail "the demo never showed its marker for the killed shell"
fi

# --- SIGTERM while deferred waits for the program's step to end ----------
typeLine "clear; echo BEFORE-DEFER; $demo --defer; echo DEMO-EXIT=\$?"
if waitFor paneHas DEMO-READY; then
  pid=$(paneText | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2)
  if [[ -n $pid ]]; then
    kill -TERM "$pid"
    tmx send-keys -t t p
    if waitFor paneHas PENDING=; then
      paneHas PENDING=15 || fail "the deferred SIGTERM was not recorded"
      checkRunning "with SIGTERM deferred"
    else
      fail "the demo did not survive a deferred SIGTERM"
    fi
    tmx send-keys -t t q
    waitFor demoEnded || fail "the demo did not end after the deferred SIGTERM"
    paneHas DEMO-EXIT=143 || fail "the demo did not die by the deferred SIGTERM (status 143)"
    paneHas "window_demo: ended by signal 15" || fail "no message on the restored screen"
    checkRestored "after the deferred SIGTERM" BEFORE-DEFER
  else
    fail "no pid in the marker"
  fi
else
  fail "the demo never showed its marker the third time"
fi

finish
