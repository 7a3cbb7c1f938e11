#!/usr/bin/env bash
# compare.sh FILE_SIZE_MIB: times the swaptex command line against the
# reference program (bench/reference.cpp: the same job done as directly as
# it can be) and against sed -i, perl -pi and sd (where installed) doing the
# same case-insensitive replacement, on three files: text with an occurrence
# about every 4 KiB, text with one every 64 bytes, and random bytes with none.
#
# Each figure is the median of $RUNS (default 5) runs, each on a fresh copy
# of the file with the page cache warm and the copy already written out, so
# that one run's writes do not slow the next; the runs of the reference and
# of swaptex take turns. The files live in a temporary directory under each
# of $BENCH_DIRS (default: /tmp, and /dev/shm where it is a tmpfs), removed
# at the end.
#
# The reference is the job's limit: with occurrences, the kernel's copy of
# the file brought to the disk as the backup, the log written (the same
# bytes as swaptex's), the file patched in place, all flushed; without, one
# read of the file. Its file, backup and log must equal swaptex's (cmp). The
# peers neither back up, log nor flush anything. The lines after each table
# give swaptex's bytes read through the program (strace) and its peak
# memory; the last lines, swaptex against the reference everywhere.
set -euo pipefail

usage() {
  echo "usage: $0 FILE_SIZE_MIB" >&2
  exit 2
}
[[ $# -eq 1 && $1 =~ ^[1-9][0-9]*$ ]] || usage
size_mib=$1

here=$(cd "$(dirname "$0")" && pwd)
engine=${SWAPTEX:-$here/../build/app/swaptex}
reference=${SWAPTEX_REFERENCE:-$(dirname "$engine")/../bench/swaptex_reference}
for program in "$engine" "$reference"; do
  if [[ ! -x $program ]]; then
    echo "$0: $program not found; build the program first (make all)" >&2
    exit 1
  fi
done
runs=${RUNS:-5}
export LC_ALL=C
have_sd=false
if command -v sd >/dev/null 2>&1; then have_sd=true; fi

# Text: lines of words from pieces of about 4 KiB, each holding one "hello"
# in some mix of cases, in a random (but repeatable) order.
make_text() {
  perl -e '
    use strict; use warnings;
    my ($size, $out) = @ARGV;
    srand(4242);
    my @words = qw(the quick brown fox jumps over a lazy dog while lorem ipsum dolor sit
      amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore
      magna aliqua ut enim ad minim veniam quis nostrud exercitation ullamco laboris nisi
      aliquip ex ea commodo consequat duis aute irure in reprehenderit voluptate velit esse
      cillum fugiat nulla pariatur excepteur sint occaecat cupidatat non proident sunt culpa
      qui officia deserunt mollit anim id est laborum);
    my @forms = qw(hello Hello HELLO hElLo);
    my @pieces;
    for (1 .. 64) {
      my ($text, $line, $placed) = ("", "", 0);
      my $at = int(rand(3900));
      while (length($text) + length($line) < 4096 - 80) {
        my $word = $words[int(rand(@words))];
        if (!$placed && length($text) + length($line) >= $at) {
          $word = $forms[int(rand(@forms))];
          $placed = 1;
        }
        if (length($line) + length($word) + 1 > 72) { $text .= "$line\n"; $line = ""; }
        $line .= ($line eq "" ? "" : " ") . $word;
      }
      push @pieces, "$text$line\n";
    }
    open(my $fh, ">", $out) or die "$out: $!";
    my $written = 0;
    while ($written < $size) {
      my $piece = $pieces[int(rand(@pieces))];
      print $fh $piece;
      $written += length($piece);
    }
    close($fh) or die "$out: $!";
    truncate($out, $size) or die "$out: $!";
  ' "$1" "$2"
}

# Dense text: a line of 64 bytes, each beginning with "hello".
make_dense() {
  perl -e '
    my ($size, $out) = @ARGV;
    open(my $fh, ">", $out) or die "$out: $!";
    my $line = "hello" . ("." x 58) . "\n";
    print $fh $line x ($size / 64);
    close($fh) or die "$out: $!";
  ' "$1" "$2"
}

bytes=$((size_mib * 1024 * 1024))

# A fresh copy as work.dat, written out, nothing else left from a run.
fresh_copy() {
  rm -f work.* copy.dat
  cp "$1" work.dat
  sync work.dat
}

now() { echo "$EPOCHREALTIME"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# The median of the runs of each command (a function) on fresh copies of a
# source, in seconds, one line each. The commands take turns, so that a
# machine busy for a while slows each of them alike.
medians_of() {
  local source=$1
  shift
  local -a times
  local at start end round tool
  for ((round = 0; round < runs; round++)); do
    at=0
    for tool in "$@"; do
      fresh_copy "$source"
      cat work.dat >/dev/null
      start=$(now)
      "$tool" >/dev/null
      end=$(now)
      times[at]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
      at=$((at + 1))
    done
  done
  for ((at = 0; at < $#; at++)); do
    tr ' ' '\n' <<<"${times[at]}" | sed '/^$/d' | sort -g | sed -n "$(((runs + 1) / 2))p"
  done
}

floor() { cp work.dat copy.dat && cat work.dat >/dev/null; }
run_engine() { "$engine" --quiet --encoding cp437 hello HOWDY work.dat || [[ $? -eq 1 ]]; }
# The log's heading names the file as swaptex does (its DOS name), which
# check_results takes from swaptex's log.
run_reference() { "$reference" hello HOWDY work.dat "$log_name" || [[ $? -eq 1 ]]; }
run_sed() { sed -i 's/hello/HOWDY/gI' work.dat; }
run_perl() { perl -pi -e 's/hello/HOWDY/gi' work.dat; }
run_sd() { sd -s -f i hello HOWDY work.dat; }

# The tools must agree before their times mean anything; the reference
# must leave the same file, backup and log as swaptex. Sets count (the
# occurrences) and log_name.
check_results() {
  local source=$1 expected
  fresh_copy "$source"
  # "work.dat: 3 changes", or "work.dat: no match" with status 1.
  count=$("$engine" --encoding cp437 hello HOWDY work.dat | sed -n 's/^work\.dat: \([0-9]*\) changes*$/\1/p' || true)
  count=${count:-0}
  log_name=none
  if [[ -e work.log ]]; then
    log_name=$(head -1 work.log | sed 's/^Location log for //; s/\r$//')
  fi
  local kept
  for kept in dat bak log; do
    if [[ -e work.$kept ]]; then mv "work.$kept" "engine.$kept"; fi
  done
  fresh_copy "$source"
  run_reference
  for kept in dat bak log; do
    if [[ -e engine.$kept || -e work.$kept ]] && ! cmp -s "engine.$kept" "work.$kept"; then
      echo "$0: the reference's work.$kept for $source differs from swaptex's" >&2
      exit 1
    fi
  done
  fresh_copy "$source"
  run_sed
  mv work.dat sed.out
  if $have_sd; then
    fresh_copy "$source"
    run_sd
    if ! cmp -s engine.dat work.dat; then
      echo "$0: sd's output for $source differs" >&2
      exit 1
    fi
  fi
  fresh_copy "$source"
  run_perl
  if ! cmp -s engine.dat sed.out || ! cmp -s engine.dat work.dat; then
    echo "$0: the outputs for $source differ" >&2
    exit 1
  fi
  expected=$({ grep -aoi hello "$source" || true; } | wc -l)
  if [[ $count != "$expected" ]]; then
    echo "$0: swaptex counted $count occurrences in $source, grep $expected" >&2
    exit 1
  fi
  rm -f engine.* sed.out
}

# Bytes the program itself read (the kernel's own copy of the backup is not
# among them), and its peak memory.
read_and_memory() {
  fresh_copy "$1"
  local trace=$work_dir/trace.txt
  strace -f -qq -e trace=read,pread64 -o "$trace" "$engine" --quiet --encoding cp437 \
    hello HOWDY work.dat >/dev/null || [[ $? -eq 1 ]]
  local read
  read=$(awk -F'= ' '/pread64|read\(/ { n = $NF + 0; if (n > 0) sum += n } END { print sum + 0 }' \
    "$trace")
  fresh_copy "$1"
  local peak
  peak=$( { /usr/bin/time -f %M "$engine" --quiet --encoding cp437 hello HOWDY work.dat \
    2>&1 >/dev/null || true; } | tail -1)
  printf '  swaptex read %s bytes (%.2fx the file), peak memory %s KiB\n' "$read" \
    "$(ratio "$read" "$bytes")" "$peak"
}

bench_directory() {
  work_dir=$(mktemp -d "$1/swaptex-bench.XXXXXX")
  trap 'rm -rf "$work_dir"' EXIT
  cd "$work_dir"
  echo
  echo "=== ${size_mib} MiB files in $work_dir ($(stat -f -c %T "$work_dir"))"
  make_text "$bytes" text.src
  make_dense "$bytes" dense.src
  head -c "$bytes" /dev/urandom >binary.src
  local kind source base peers entry name seconds reference_seconds engine_seconds
  local summary
  summary="  swaptex / reference in $work_dir ($(stat -f -c %T "$work_dir")):"
  for kind in text dense binary; do
    source=$kind.src
    check_results "$source"
    echo
    echo "$kind file, $count occurrences (median of $runs runs)"
    base=$(medians_of "$source" floor)
    printf '  %-22s %8.3f s  %6.2fx\n' "floor (cp + cat)" "$base" 1
    # The two that the target compares take turns.
    {
      read -r reference_seconds
      read -r engine_seconds
    } < <(medians_of "$source" run_reference run_engine)
    printf '  %-22s %8.3f s  %6.2fx\n' reference "$reference_seconds" \
      "$(ratio "$reference_seconds" "$base")"
    printf '  %-22s %8.3f s  %6.2fx\n' swaptex "$engine_seconds" "$(ratio "$engine_seconds" "$base")"
    printf '  %-22s %8.2fx\n' "(swaptex / reference)" \
      "$(ratio "$engine_seconds" "$reference_seconds")"
    summary+=$(printf ' %s %.2fx' "$kind" "$(ratio "$engine_seconds" "$reference_seconds")")
    peers=("sed -i:run_sed" "perl -pi:run_perl")
    if $have_sd; then peers+=("sd:run_sd"); fi
    for entry in "${peers[@]}"; do
      name=${entry%%:*}
      seconds=$(medians_of "$source" "${entry##*:}")
      printf '  %-22s %8.3f s  %6.2fx\n' "$name" "$seconds" "$(ratio "$seconds" "$base")"
      printf '  %-22s %8.2fx\n' "($name / swaptex)" "$(ratio "$seconds" "$engine_seconds")"
    done
    if command -v strace >/dev/null 2>&1; then read_and_memory "$source"; fi
  done
  summaries+=("$summary")
  cd /
  rm -rf "$work_dir"
  trap - EXIT
}

directories=${BENCH_DIRS:-/tmp}
if [[ -z ${BENCH_DIRS:-} && $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]]; then
  directories="$directories /dev/shm"
fi
summaries=()
for directory in $directories; do bench_directory "$directory"; done
echo
printf '%s\n' "${summaries[@]}"
