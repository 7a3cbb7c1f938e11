#!/usr/bin/env bash
# How much CPU swaptex burns while it waits: starts it in a detached 80x25
# tmux pane, opens the File menu, leaves it alone for 10 seconds and reads
# the process's user and system time and its context switches (each sleep
# it wakes from is one) from /proc before and after.
# Prints the share of one core and the wake-ups a second; exits 1 when the
# share is 2% or more or it wakes 10 times a second or more, 2 when the
# measurement could not be made.
# Usage: bench/idle_cpu.sh [path/to/swaptex] (default build/app/swaptex).
set -u

program=${1:-$(dirname "$0")/../build/app/swaptex}
idleSeconds=10
limitPercent=2
limitWakeUps=10
[[ -x $program ]] || {
  echo "idle_cpu: no program at $program" >&2
  exit 2
}
program=$(realpath "$program")
command -v tmux >/dev/null 2>&1 || {
  echo "idle_cpu: tmux is not installed" >&2
  exit 2
}

# shellcheck source=SCRIPTDIR/../tests/terminal/tmux_harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/terminal/tmux_harness.sh"
# The pane stays after the program ends, so that a failed start shows why.
harnessStart idle 'set -g remain-on-exit on'

giveUp() {
  echo "idle_cpu: $*" >&2
  paneText >&2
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
# Voluntary and involuntary context switches of a process.
switches() {
  awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n }' "/proc/$1/status"
}
nowSeconds() { date +%s.%N; }

# exec: the pane's process is the program itself.
newSession -c "$work" "exec '$program'" || giveUp "tmux did not start"
pid=$(flag pane_pid)
[[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$(basename "$program" | cut -c1-15)" ]] ||
  giveUp "process $pid is not $program"
menuBarUp() { rowText 2 | grep -q '^     File     About'; }
waitFor menuBarUp || giveUp "the desktop did not appear"
tmx send-keys -t t M-f
menuOpen() { rowText 7 | grep -q '│ Exit  │'; }
waitFor menuOpen || giveUp "the File menu did not open"
sleep 0.5 # let the drawing settle

ticksPerSecond=$(getconf CLK_TCK)
startTicks=$(cpuTicks "$pid") || giveUp "no process $pid"
startSwitches=$(switches "$pid") || giveUp "no process $pid"
startTime=$(nowSeconds)
sleep "$idleSeconds"
endTicks=$(cpuTicks "$pid") || giveUp "the program ended while it was left alone"
endSwitches=$(switches "$pid") || giveUp "the program ended while it was left alone"
endTime=$(nowSeconds)
menuOpen || giveUp "the File menu is no longer open"

awk -v ticks=$((endTicks - startTicks)) -v hz="$ticksPerSecond" -v from="$startTime" \
  -v to="$endTime" -v limit="$limitPercent" -v wakeUps=$((endSwitches - startSwitches)) \
  -v wakeLimit="$limitWakeUps" 'BEGIN {
    elapsed = to - from
    percent = 100 * ticks / hz / elapsed
    rate = wakeUps / elapsed
    printf "idle CPU with the File menu open: %.2f%% of one core (%d ticks of 1/%d s in %.2f s)\n",
      percent, ticks, hz, elapsed
    printf "wake-ups with the File menu open: %.1f a second (%d in %.2f s)\n", rate, wakeUps, elapsed
    exit percent >= limit || rate >= wakeLimit ? 1 : 0
  }'
status=$?

# Leave the way a user would; the trap ends the server in any case.
tmx send-keys -t t Escape
sleep 0.3
tmx send-keys -t t M-f
sleep 0.3
tmx send-keys -t t e
exit "$status"
