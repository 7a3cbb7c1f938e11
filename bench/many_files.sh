#!/usr/bin/env bash
# many_files.sh [COUNT] [OTHERS]: the command line on many small files in
# one directory. Makes COUNT (default 1000) files of 4 KiB, each holding one
# "hello" in some case, in a temporary directory under $BENCH_DIR (default
# /tmp), beside OTHERS (default 0) empty entries that no tool touches, and
# times, side by side,
#   swaptex --quiet hello HOWDY FILE...   (names from find -print0 | xargs -0)
#   sed -i 's/hello/HOWDY/I' FILE...      (the same way)
#   rpl -i -F -q hello HOWDY FILE...      (only where rpl is installed)
# Each figure is the median of $RUNS runs (default 3), each on the files
# written afresh, out on the disk and in the page cache, swaptex's backups
# and logs of the run before removed. The tools must agree byte for byte.
#
# Then swaptex on the first file alone: what a run costs whatever its count
# (among it the first listing of the directory), and from it what each
# further file costs. Then one more run of swaptex under strace counts, per
# file, the directories it listed (opened and read with getdents64), every
# open of a directory (flushes of a directory among them, unnamed temporary
# files not), and its flushes (fsync, fdatasync, syncfs).
#
# Names: "file-NNNNNN.txt" (hashed short names, the backup joining its
# file's group) or, with NAMES=short, "fNNNNNN.txt" (plain 8.3 names).
# The program comes from $SWAPTEX_BUILD (default build/, next to bench/);
# time it in a Release build: cmake -B build-release
# -DCMAKE_BUILD_TYPE=Release && cmake --build build-release --target swaptex,
# then SWAPTEX_BUILD=build-release. Point it at a build of another commit to
# compare.
set -euo pipefail

usage() {
  echo "usage: $0 [COUNT] [OTHERS]" >&2
  exit 2
}
[[ $# -le 2 ]] || usage
count=${1:-1000}
others=${2:-0}
[[ $count =~ ^[1-9][0-9]*$ && $count -le 999999 && $others =~ ^[0-9]+$ && $others -le 999999 ]] ||
  usage
runs=${RUNS:-3}
names=${NAMES:-long}

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${SWAPTEX_BUILD:-$here/../build}" && pwd)
engine=$build/app/swaptex
if [[ ! -x $engine ]]; then
  echo "$0: $engine not found; build the program first (cmake --build build)" >&2
  exit 1
fi
have_rpl=false
if command -v rpl >/dev/null 2>&1; then have_rpl=true; fi
have_strace=false
if command -v strace >/dev/null 2>&1; then have_strace=true; fi

work_dir=$(mktemp -d "${BENCH_DIR:-/tmp}/swaptex-many.XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
dir=$work_dir/files
mkdir "$dir"
export LC_ALL=C

case $names in
  short) pattern='f%06d.txt' glob='f[0-9]*.txt' ;;
  *) pattern='file-%06d.txt' glob='file-*.txt' ;;
esac

# The entries nobody changes, made once.
perl -e '
  my ($dir, $others) = @ARGV;
  for my $n (1 .. $others) {
    my $name = sprintf("%s/other entry %06d.dat", $dir, $n);
    open(my $fh, ">", $name) or die "$name: $!";
    close($fh) or die "$name: $!";
  }
' "$dir" "$others"

# The files as they were, nothing of a run left: 4 KiB of lines, one
# "hello" (in one of four cases) somewhere in each.
fresh_files() {
  find "$dir" -maxdepth 1 \( -name '*.bak' -o -name '*.log' -o -name '.swaptex-*' \) -delete
  perl -e '
    my ($dir, $count, $pattern) = @ARGV;
    my @forms = qw(hello Hello HELLO hElLo);
    my $line = ("lorem ipsum dolor sit amet " x 3) . "\n";
    my $body = $line x 52;
    $body .= "." x (4096 - length($body));
    for my $n (1 .. $count) {
      my $name = sprintf("%s/$pattern", $dir, $n);
      my $text = $body;
      substr($text, ($n * 97) % 4000, 5) = $forms[$n % 4];
      open(my $fh, ">", $name) or die "$name: $!";
      print $fh $text;
      close($fh) or die "$name: $!";
    }
  ' "$dir" "$count" "$pattern"
  sync
  find "$dir" -maxdepth 1 -name "$glob" -print0 | xargs -0 cat >/dev/null
}

each_file() { find "$dir" -maxdepth 1 -name "$glob" -print0 | sort -z | xargs -0 "$@"; }
run_engine() { each_file "$engine" --quiet hello HOWDY >/dev/null; }
run_engine_once() { "$engine" --quiet hello HOWDY "$(printf "$dir/$pattern" 1)" >/dev/null; }
run_sed() { each_file sed -i 's/hello/HOWDY/I'; }
run_rpl() { each_file rpl -i -F -q hello HOWDY >/dev/null 2>&1; }

now() { echo "$EPOCHREALTIME"; }
median() { sort -g | sed -n "$(((runs + 1) / 2))p"; }

median_of() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    fresh_files
    start=$(now)
    "$@"
    end=$(now)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | median
}

# One digest of every file's bytes, in name order.
digest() { each_file cat | md5sum | cut -d' ' -f1; }

check_results() {
  local reference
  fresh_files
  run_sed
  reference=$(digest)
  fresh_files
  run_engine
  if [[ $(digest) != "$reference" ]]; then
    echo "$0: swaptex's files differ from sed's" >&2
    exit 1
  fi
  if $have_rpl; then
    fresh_files
    run_rpl
    if [[ $(digest) != "$reference" ]]; then
      echo "$0: rpl's files differ from sed's" >&2
      exit 1
    fi
  fi
}

echo "$count files of 4 KiB beside $others other entries in $dir ($(stat -f -c %T "$dir"))"
echo "program: $engine; median of $runs runs"
check_results
per_file() { awk -v s="$1" -v n="$count" 'BEGIN { printf "%.3f", s * 1000 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
sed_seconds=$(median_of run_sed)
engine_seconds=$(median_of run_engine)
printf '  %-10s %10s %12s %10s\n' tool seconds "ms a file" "x sed -i"
printf '  %-10s %10.3f %12s %10s\n' "sed -i" "$sed_seconds" "$(per_file "$sed_seconds")" 1.00
printf '  %-10s %10.3f %12s %10s\n' swaptex "$engine_seconds" "$(per_file "$engine_seconds")" \
  "$(ratio "$engine_seconds" "$sed_seconds")"
if $have_rpl; then
  rpl_seconds=$(median_of run_rpl)
  printf '  %-10s %10.3f %12s %10s\n' rpl "$rpl_seconds" "$(per_file "$rpl_seconds")" \
    "$(ratio "$rpl_seconds" "$sed_seconds")"
fi
# What one run costs whatever its count (the first listing of the directory
# among it), and then each file.
once_seconds=$(median_of run_engine_once)
awk -v once="$once_seconds" -v all="$engine_seconds" -v n="$count" 'BEGIN {
  printf "  swaptex on one file %.3f s; each further file %.3f ms\n", once,
    (n > 1 ? (all - once) * 1000 / (n - 1) : 0)
}'

if $have_strace; then
  fresh_files
  # One trace for each process (xargs may start several): trace.PID.
  mkdir "$work_dir/trace"
  each_file strace -ff -qq -o "$work_dir/trace/trace" \
    -e trace=openat,open,getdents64,close,fsync,fdatasync,syncfs \
    "$engine" --quiet hello HOWDY >/dev/null
  # A listing: a directory opened and then read; by process and descriptor.
  awk -v n="$count" '
    {
      if ($1 ~ /^(openat|open)\(/ && $0 ~ /O_DIRECTORY/ && $0 !~ /O_TMPFILE/) {
        fd = $NF
        if (fd + 0 >= 0) { opened[FILENAME ":" fd] = 1; opens++ }
      } else if ($1 ~ /^getdents64\(/) {
        split($1, part, /[(,]/)
        key = FILENAME ":" part[2]
        if (opened[key] == 1) { listings++; opened[key] = 2 }
      } else if ($1 ~ /^close\(/) {
        split($1, part, /[()]/)
        delete opened[FILENAME ":" part[2]]
      } else if ($1 ~ /^(fsync|fdatasync|syncfs)\(/) {
        flushes++
      }
    }
    END {
      printf "  swaptex per file: %.3f directory listings (%d in all), %.2f directory opens, %.2f flushes\n",
        listings / n, listings, opens / n, flushes / n
    }' "$work_dir"/trace/trace.*
fi
