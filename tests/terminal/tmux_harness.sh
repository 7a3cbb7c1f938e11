# shellcheck shell=bash
# What the real-terminal scripts share: a private tmux server with one
# detached 80x25 session named t, reading its pane, polling for a state
# with a bound, and reporting failed checks with the pane beside them.
# Source it, then call harnessStart before any tmux command.

failures=0
# How long waitFor polls, in seconds; a script may set it after sourcing.
waitSeconds=15
# More paths the exit trap removes (a script's fixtures).
cleanupPaths=()

skipWithoutTmux() {
  command -v tmux >/dev/null 2>&1 && return 0
  echo "SKIP: tmux is not installed"
  exit 77
}

# The program under test must exist; its path is made absolute, as the
# pane's shell starts in another directory.
requireProgram() {
  [[ -x $program ]] || {
    echo "FAIL: no program at $program"
    exit 1
  }
  program=$(realpath "$program")
}

# A fresh temporary directory and a server of our own, on a socket named
# after the script and this process so that scripts can run side by side.
# Further arguments are extra lines for the server's tmux.conf.
harnessStart() {
  local name=$1 line
  shift
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
  unset TMUX
  work=$(mktemp -d)
  socket="swaptex-$name-$$-$RANDOM"
  socketFile="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
  trap harnessCleanup EXIT
  # No status line: the pane is the whole 80x25 window.
  {
    echo 'set -g status off'
    for line; do echo "$line"; done
  } >"$work/tmux.conf"
}
tmx() { tmux -L "$socket" -f "$work/tmux.conf" -u "$@"; }
harnessCleanup() {
  tmx kill-server >/dev/null 2>&1
  rm -rf "$work" "${cleanupPaths[@]}"
  rm -f "$socketFile"
}
# The window's size; a script may set them before the session starts.
paneWidth=80
paneHeight=25
# The shell startShell runs; a script may name another one.
shellCommand="bash --norc --noprofile"
# The session; the arguments go to new-session (-c DIR, then the command).
newSession() { tmx new-session -d -x "$paneWidth" -y "$paneHeight" -s t "$@"; }
# A plain shell with the prompt "$1$ " (further arguments go to new-session);
# nothing can be judged without it. Sets shellPid.
startShell() {
  local prompt=$1
  shift
  newSession "$@" "env PS1='$prompt\$ ' $shellCommand" || die "tmux did not start"
  waitFor paneHas "$prompt\$" || die "no shell prompt"
  [[ $(flag pane_width)x$(flag pane_height) == "${paneWidth}x$paneHeight" ]] ||
    die "pane is not ${paneWidth}x$paneHeight"
  shellPid=$(flag pane_pid)
}

# --- Reading the pane ---------------------------------------------------------
# As text: trailing blanks cut, empty rows empty.
paneText() { tmx capture-pane -p -t t "$@"; }
# Lines keep their trailing blanks (-N), so columns can be cut out.
# shellcheck disable=SC2120 # the scripts pass -a and -e
pane() { paneText -N "$@"; }
rowText() { pane | sed -n "$1p"; }
# The text of a row from a 1-based column, count characters long.
textAt() {
  local line
  line=$(rowText "$1")
  printf '%s' "${line:$(($2 - 1)):$3}"
}
flag() { tmx display -p -t t "#{$1}"; }
paneHas() { pane | grep -qF -- "$1"; }
# The whole pane is as captured before: its text, or with -e its colours.
paneIs() { [[ $(pane) == "$1" ]]; }
paneColoursAre() { [[ $(pane -e) == "$1" ]]; }
textIs() { [[ $(textAt "$1" "$2" "${#3}") == "$3" ]]; }
flagIs() { [[ $(flag "$1") == "$2" ]]; }

# The colours of one cell as "foreground/background" SGR numbers (39 and 49
# for the terminal's defaults). Extra arguments go to capture-pane (-a).
sgr=$'^\e\\[([0-9;]*)m'
colourAt() {
  local row=$1 column=$2 line n=0 fg=39 bg=49 p
  local -a params
  shift 2
  line=$(tmx capture-pane -p -e -N -t t -S $((row - 1)) -E $((row - 1)) "$@")
  while [[ -n $line ]]; do
    if [[ $line =~ $sgr ]]; then
      IFS=';' read -ra params <<<"${BASH_REMATCH[1]}"
      ((${#params[@]})) || params=(0)
      for p in "${params[@]}"; do
        case $p in
          0 | '') fg=39 bg=49 ;;
          3[0-7] | 39 | 9[0-7]) fg=$p ;;
          4[0-7] | 49 | 10[0-7]) bg=$p ;;
        esac
      done
      line=${line:${#BASH_REMATCH[0]}}
    elif [[ $line == $'\e'* ]]; then
      line=${line:1}
    else
      n=$((n + 1))
      if ((n == column)); then
        echo "$fg/$bg"
        return
      fi
      line=${line:1}
    fi
  done
  echo "none"
}
# The SGR pair of a text-mode foreground and background colour.
ansiPair() {
  local -a order=(0 4 2 6 1 5 3 7)
  local fg=$1 bg=$2 f b
  f=$((fg < 8 ? 30 + order[fg] : 90 + order[fg - 8]))
  b=$((bg < 8 ? 40 + order[bg] : 100 + order[bg - 8]))
  echo "$f/$b"
}

# --- Waiting ------------------------------------------------------------------
# Polls a condition every 0.1 s for at most the given seconds.
waitForSeconds() {
  local i limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
waitFor() { waitForSeconds "$waitSeconds" "$@"; }

# --- Acting -------------------------------------------------------------------
typeLine() {
  tmx send-keys -t t -l "$1"
  tmx send-keys -t t Enter
}
# Pastes the text as a terminal does when the program asked for bracketed
# pastes (tmux turns each LF into a CR).
pasteText() {
  tmx set-buffer -b swaptex -- "$1"
  tmx paste-buffer -p -d -b swaptex -t t
}
# A quick left click at a 1-based row and column: the press and the release
# as the terminal reports them, in one write.
click() { tmx send-keys -t t -l $'\e'"[<0;$2;$1M"$'\e'"[<0;$2;$1m"; }

# Garbage written straight to the pane's terminal, behind the program's
# back: a cleared screen with stray text in odd colours on it.
garblePane() {
  local tty
  tty=$(flag pane_tty)
  [[ -w $tty ]] || die "cannot write to the pane's terminal $tty"
  printf 'garbage\033[2J\033[5;5H\033[41mjunk\033[12;60Hmore junk\033[0m' >"$tty"
  waitFor paneHas "more junk" || die "the garbage did not reach the pane"
}
garbageGone() { ! paneHas "junk"; }
# The program's own redraw as a marker: Ctrl+L makes it write its whole
# screen anew (the size notice too) as soon as it reads the key, and it
# reads the terminal in order, so once the garbage put up just before the
# key is gone, everything sent before it has been read.
redrawMarker() {
  garblePane
  tmx send-keys -t t C-l
  waitFor garbageGone || die "Ctrl+L did not redraw the screen $1"
}

# --- Reporting ----------------------------------------------------------------
showPane() {
  echo "----- pane -----"
  paneText
  echo "----------------"
}
fail() {
  echo "FAIL: $*"
  showPane
  failures=$((failures + 1))
}
# A step the rest depends on did not happen: nothing after it can be judged.
die() {
  echo "FAIL: $*"
  showPane
  echo "$((failures + 1)) check(s) failed (stopped)"
  exit 1
}
# The verdict: the script's exit.
finish() {
  if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "PASS"
  exit 0
}
expectText() {
  local row=$1 column=$2 want=$3 what=$4 got
  got=$(textAt "$row" "$column" "${#want}")
  [[ $got == "$want" ]] || fail "$what: row $row from column $column shows '$got', want '$want'"
}
expectFlag() {
  local name=$1 want=$2 when=$3 got
  got=$(flag "$name")
  [[ $got == "$want" ]] || fail "$when: #{$name} is '$got', want '$want'"
}
expectColour() {
  local row=$1 column=$2 fg=$3 bg=$4 what=$5 want got
  shift 5
  want=$(ansiPair "$fg" "$bg")
  got=$(colourAt "$row" "$column" "$@")
  [[ $got == "$want" ]] || fail "$what: cell $row,$column has colours $got, want $want ($fg on $bg)"
}

# --- Swaptex's own screens ----------------------------------------------------
desktopUp() { flagIs alternate_on 1 && textIs 2 1 "     File     About"; }
fileMenuOpen() { textIs 3 6 "┌───────┐" && textIs 8 6 "└───────┘"; }
# File, Exit: the full screen and the mouse are given back.
exitToShell() {
  tmx send-keys -t t M-f
  waitFor fileMenuOpen || die "Alt+F did not open the File menu for Exit"
  tmx send-keys -t t e
  waitFor flagIs alternate_on 0 || die "Exit did not leave the full screen"
  # Without an alternate screen (TERM=linux) the flag above holds from the
  # start: the program may still be restoring the terminal.
  waitFor flagIs mouse_any_flag 0 || fail "after Exit: #{mouse_any_flag} is '$(flag mouse_any_flag)', want '0'"
  waitFor flagIs cursor_flag 1 || fail "after Exit: #{cursor_flag} is '$(flag cursor_flag)', want '1'"
}
# The shell in the pane is back, and swaptex ended with status 0.
expectShellAnswers() {
  typeLine 'echo "done-$$ status=$?"'
  waitFor paneHas "done-$shellPid status=0" || fail "the shell did not answer (or swaptex failed)"
}
