#!/usr/bin/env bash
# Runs window_demo in a detached 80x25 tmux pane and checks what the
# terminal shows while it runs, and that the terminal is given back intact
# after a key ends it, after termination and crash signals, on Ctrl+Z (and
# taken back on fg), while a child program runs and after a too small
# terminal grows back to 80x25.
# Usage: window_demo_test.sh path/to/window_demo. Exit 0 pass, 1 fail, 77 skip.
set -u

demo=${1:?usage: window_demo_test.sh path/to/window_demo}
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 77
fi

export LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$(mktemp -d)
socket="swaptex-demo-$$-$RANDOM"
tmx() { tmux -L "$socket" -f "$work/tmux.conf" -u "$@"; }
socketFile="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
trap 'tmx kill-server >/dev/null 2>&1; rm -rf "$work"; rm -f "$socketFile"' EXIT

# No status line: the pane is the whole 80x25 window.
printf 'set -g status off\n' >"$work/tmux.conf"

failures=0
fail() {
  echo "FAIL: $*"
  echo "----- pane -----"
  tmx capture-pane -p -t demo
  echo "----------------"
  failures=$((failures + 1))
}

pane() { tmx capture-pane -p -t demo; }
paneHas() { pane | grep -qF -- "$1"; }
# The typed command line itself holds "DEMO-EXIT=$?": only a number counts.
demoEnded() { pane | grep -qE -- 'DEMO-EXIT=[0-9]'; }
flag() { tmx display -p -t demo "#{$1}"; }
# Polls a condition every 0.1 s for at most 10 s.
waitFor() {
  local i
  for ((i = 0; i < 100; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
# The character at a 1-based row and column of the pane.
cellAt() {
  local line
  line=$(pane | sed -n "$1p")
  printf '%s' "${line:$(($2 - 1)):1}"
}
expectFlag() {
  local name=$1 want=$2 when=$3 got
  got=$(flag "$name")
  [[ $got == "$want" ]] || fail "$when: #{$name} is '$got', want '$want'"
}
expectCell() {
  local row=$1 column=$2 want=$3 got
  got=$(cellAt "$row" "$column")
  [[ $got == "$want" ]] || fail "cell $row,$column shows '$got', want '$want'"
}
typeLine() {
  tmx send-keys -t demo -l "$1"
  tmx send-keys -t demo Enter
}

tmx new-session -d -x 80 -y 25 -s demo "env PS1='demo\$ ' bash --norc --noprofile" ||
  { echo "FAIL: tmux did not start"; exit 1; }
waitFor paneHas 'demo$' || fail "no shell prompt"
[[ $(flag pane_width)x$(flag pane_height) == 80x25 ]] || fail "pane is not 80x25"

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
  [[ $(pane | grep -v '^$' | tail -n 1) == 'demo$' ]] || fail "$when: no fresh prompt at the end"
}

# The start-up line stays on the normal screen, where the cursor stood: the
# row after the text printed before.
checkStartLine() {
  local before row
  before=$(pane | grep -n -x -- "$1" | head -n 1 | cut -d: -f1)
  row=$((before + 1))
  [[ -n $before && $(pane | sed -n "${row}p") == "DEMO-REPORT start=$row,1" ]] ||
    fail "the start-up line is not on row $row, after $1"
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
  colours=$(tmx capture-pane -p -e -t demo)
  grep -qE $'\e\\[([0-9;]*;)?44m' <<<"$colours" || fail "no blue background (44)"
  grep -qE $'\e\\[([0-9;]*;)?90m' <<<"$colours" || fail "no dark grey shadow (90)"
  grep -qE $'\e\\[([0-9;]*;)?93m' <<<"$colours" || fail "no yellow foreground (93)"

  tmx send-keys -t demo q
  waitFor demoEnded || fail "the demo did not end on a key"
  paneHas DEMO-EXIT=0 || fail "the demo did not exit with status 0"
  paneHas DEMO-DONE || fail "the demo did not finish normally"
  checkRestored "after a key" BEFORE-KEY
  checkStartLine BEFORE-KEY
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
    pid=$(pane | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2)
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
  tmx send-keys -t demo C-z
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
  tmx resize-window -t demo -x 60 -y 20
  waitFor paneHas "at least 80x25" || fail "no notice in a 60x20 terminal"
  paneHas DEMO-READY && fail "the screen is still drawn in a 60x20 terminal"
  tmx resize-window -t demo -x 80 -y 25
  waitFor paneHas DEMO-READY || fail "the screen did not come back at 80x25"
  expectCell 17 34 ←
  tmx send-keys -t demo q
  waitFor paneHas DEMO-DONE || fail "the demo did not end after fg"
  checkRestored "after fg and a key" BEFORE-STOP
else
  fail "the demo never showed its marker for Ctrl+Z"
fi

# --- A child program gets the terminal in its normal modes ---------------
childRunning() { pane | grep -q -x CHILD-RUNNING; }
typeLine "clear; echo BEFORE-CHILD; DEMO_CHILD='echo CHILD-RUNNING; sleep 2' $demo"
if waitFor paneHas DEMO-READY; then
  tmx send-keys -t demo c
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
  tmx send-keys -t demo q
  waitFor paneHas DEMO-DONE || fail "the demo did not end after the child"
else
  fail "the demo never showed its marker for the child"
fi

# An interactive shell takes the terminal's foreground; killed, it cannot
# give it back, and the demo must take it back rather than be stopped.
typeLine "clear; DEMO_CHILD='exec bash --norc --noprofile -ic \"kill -KILL \\\$\\\$\"' $demo"
if waitFor paneHas DEMO-READY; then
  tmx send-keys -t demo c
  waitFor paneHas CHILD-STATUS=137 || fail "the demo did not come back after a killed shell"
  checkRunning "after a killed shell"
  tmx send-keys -t demo q
  waitFor paneHas DEMO-DONE || fail "the demo did not end after a killed shell"
else
  fail "the demo never showed its marker for the killed shell"
fi

# --- SIGTERM while deferred waits for the program's step to end ----------
typeLine "clear; echo BEFORE-DEFER; $demo --defer; echo DEMO-EXIT=\$?"
if waitFor paneHas DEMO-READY; then
  pid=$(pane | grep -o 'pid=[0-9]*' | head -n 1 | cut -d= -f2)
  if [[ -n $pid ]]; then
    kill -TERM "$pid"
    tmx send-keys -t demo p
    if waitFor paneHas PENDING=; then
      paneHas PENDING=15 || fail "the deferred SIGTERM was not recorded"
      checkRunning "with SIGTERM deferred"
    else
      fail "the demo did not survive a deferred SIGTERM"
    fi
    tmx send-keys -t demo q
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

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "PASS"
