#!/usr/bin/env bash
# How much CPU swaptex burns while it waits: starts it in a detached 80x25
# tmux pane, opens the File menu, leaves it alone for 10 seconds and reads
# the process's user and system time from /proc before and after.
# Prints the share of one core; exits 1 when it is 2% or more, 2 when the
# measurement could not be made.
# Usage: bench/idle_cpu.sh [path/to/swaptex] (default build/app/swaptex).
set -u

program=${1:-$(dirname "$0")/../build/app/swaptex}
idleSeconds=10
limitPercent=2
[[ -x $program ]] || {
  echo "idle_cpu: no program at $program" >&2
  exit 2
}
program=$(realpath "$program")
command -v tmux >/dev/null 2>&1 || {
  echo "idle_cpu: tmux is not installed" >&2
  exit 2
}

export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset TMUX
work=$(mktemp -d)
socket="swaptex-idle-$$-$RANDOM"
tmx() { tmux -L "$socket" -f "$work/tmux.conf" -u "$@"; }
socketFile="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
trap 'tmx kill-server >/dev/null 2>&1; rm -rf "$work"; rm -f "$socketFile"' EXIT
# The pane stays after the program ends, so that a failed start shows why.
printf 'set -g status off\nset -g remain-on-exit on\n' >"$work/tmux.conf"

pane() { tmx capture-pane -p -t b; }
waitFor() {
  local i
  for ((i = 0; i < 150; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
giveUp() {
  echo "idle_cpu: $*" >&2
  pane >&2
  exit 2
}
# utime + stime of a process, in clock ticks. The name in parentheses may
# hold blanks, so the fields are counted after its closing parenthesis.
cpuTicks() {
  local stat rest
  local -a fields
  stat=$(<"/proc/$1/stat") || return 1
  rest=${stat##*) }
  read -r -a fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}
nowSeconds() { date +%s.%N; }

# exec: the pane's process is the program itself.
tmx new-session -d -x 80 -y 25 -s b -c "$work" "exec '$program'" || giveUp "tmux did not start"
pid=$(tmx display -p -t b '#{pane_pid}')
[[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$(basename "$program" | cut -c1-15)" ]] ||
  giveUp "process $pid is not $program"
desktopUp() { pane | sed -n 2p | grep -q '^     File     About'; }
waitFor desktopUp || giveUp "the desktop did not appear"
tmx send-keys -t b M-f
menuOpen() { pane | sed -n 7p | grep -q '│ Exit  │'; }
waitFor menuOpen || giveUp "the File menu did not open"
sleep 0.5 # let the drawing settle

ticksPerSecond=$(getconf CLK_TCK)
startTicks=$(cpuTicks "$pid") || giveUp "no process $pid"
startTime=$(nowSeconds)
sleep "$idleSeconds"
endTicks=$(cpuTicks "$pid") || giveUp "the program ended while it was left alone"
endTime=$(nowSeconds)
menuOpen || giveUp "the File menu is no longer open"

awk -v ticks=$((endTicks - startTicks)) -v hz="$ticksPerSecond" -v from="$startTime" \
  -v to="$endTime" -v limit="$limitPercent" 'BEGIN {
    elapsed = to - from
    percent = 100 * ticks / hz / elapsed
    printf "idle CPU with the File menu open: %.2f%% of one core (%d ticks of 1/%d s in %.2f s)\n",
      percent, ticks, hz, elapsed
    exit percent >= limit ? 1 : 0
  }'
status=$?

# Leave the way a user would; the trap ends the server in any case.
tmx send-keys -t b Escape
sleep 0.3
tmx send-keys -t b M-f
sleep 0.3
tmx send-keys -t b e
exit "$status"
