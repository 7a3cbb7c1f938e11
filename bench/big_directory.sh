#!/usr/bin/env bash
# big_directory.sh [COUNT]: the cost of one big directory. Makes COUNT
# (default 100000) empty files "file number NNNNNN.txt" in a temporary
# directory under $BENCH_DIR (default /tmp), the first one holding "abc\n",
# then measures
#   (a) the command line changing abc to xyz in that first file, with
#       /usr/bin/time -v: the median wall time of $RUNS runs (default 3) and
#       the largest maximum resident set size; each run starts from the
#       file as it was and without its backup and log, so each makes both;
#   (b) the file dialog's reading of that directory through the disk API
#       (the current directory, "*.*" with and without directories, the
#       first entry's attribute, "*.*" again): the first listing and the
#       median of $RUNS listings after it, in the same process.
# The program comes from $SWAPTEX_BUILD (default build/, next to bench/),
# built with `cmake --build build` first; (b) is a small probe compiled here
# against that build's disk libraries. Point SWAPTEX_BUILD at a build of
# another commit to compare.
set -euo pipefail

usage() {
  echo "usage: $0 [COUNT]" >&2
  exit 2
}
[[ $# -le 1 ]] || usage
count=${1:-100000}
[[ $count =~ ^[1-9][0-9]*$ && $count -le 999999 ]] || usage
runs=${RUNS:-3}

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${SWAPTEX_BUILD:-$here/../build}" && pwd)
engine=$build/app/swaptex
if [[ ! -x $engine ]]; then
  echo "$0: $engine not found; build the program first (cmake --build build)" >&2
  exit 1
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "$0: /usr/bin/time is needed (apt-get install time)" >&2
  exit 1
fi

work_dir=$(mktemp -d "${BENCH_DIR:-/tmp}/swaptex-bigdir.XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
dir=$work_dir/files
mkdir "$dir"
export LC_ALL=C

perl -e '
  my ($dir, $count) = @ARGV;
  for my $n (1 .. $count) {
    my $name = sprintf("%s/file number %06d.txt", $dir, $n);
    open(my $fh, ">", $name) or die "$name: $!";
    print $fh "abc\n" if $n == 1;
    close($fh) or die "$name: $!";
  }
' "$dir" "$count"
target="$dir/file number 000001.txt"

median() { sort -g | sed -n "$(((runs + 1) / 2))p"; }

# Wall time in seconds from /usr/bin/time's "h:mm:ss" or "m:ss.ss".
wall_seconds() {
  awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, part, ":"); s = 0
    for (i = 1; i <= n; i++) s = s * 60 + part[i]
    printf "%.3f\n", s
  }' "$1"
}
max_rss_kib() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

echo "$count entries in $dir"
echo "program: $engine"

walls=()
rss=0
for ((i = 0; i < runs; i++)); do
  printf 'abc\n' >"$target"
  rm -f "$dir/file number 000001.bak" "$dir/file number 000001.log"
  /usr/bin/time -v -o "$work_dir/time.txt" "$engine" --quiet abc xyz "$target"
  if [[ $(cat "$target") != xyz ]]; then
    echo "$0: the file was not changed" >&2
    exit 1
  fi
  walls+=("$(wall_seconds "$work_dir/time.txt")")
  run_rss=$(max_rss_kib "$work_dir/time.txt")
  ((run_rss > rss)) && rss=$run_rss
done
wall=$(printf '%s\n' "${walls[@]}" | median)
printf '(a) change run:     %8.3f s wall (median of %d), %6.1f MiB max RSS\n' \
  "$wall" "$runs" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"

cat >"$work_dir/listing.cpp" <<'EOF'
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/disk/disk.h"

using namespace swaptex;

// What the file dialog asks of the disk to show one directory.
static std::size_t listing(const Bytes& directory) {
  currentDirectory(0);
  std::vector<Bytes> entries;
  for (Bytes name = findFirst(directory + "*.*", kAttributeDirectory); !name.empty();
       name = findNext()) {
    entries.push_back(name);
  }
  std::size_t files = 0;
  for (Bytes name = findFirst(directory + "*.*", 0); !name.empty(); name = findNext()) ++files;
  if (!entries.empty()) attributeOf(directory + entries.front());
  for (Bytes name = findFirst(directory + "*.*", 0); !name.empty(); name = findNext()) ++files;
  return entries.size();
}

static double secondsOf(std::size_t& names, const Bytes& directory) {
  const auto start = std::chrono::steady_clock::now();
  names = listing(directory);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const Bytes directory = dosPathOfHost(argv[1]) + "\\";
  const int runs = std::stoi(argv[2]);
  std::size_t names = 0;
  const double first = secondsOf(names, directory);
  std::vector<double> again;
  for (int i = 0; i < runs; ++i) again.push_back(secondsOf(names, directory));
  std::sort(again.begin(), again.end());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("(b) dialog listing: %8.3f s first, %.3f s again (median of %d), %zu names, "
              "%.1f MiB max RSS\n",
              first, again[again.size() / 2], runs, names, usage.ru_maxrss / 1024.0);
  return 0;
}
EOF
c++ -std=c++20 -O2 -I"$build/include/swaptex_platform_disk" -I"$build/include/swaptex_platform" \
  -o "$work_dir/listing" "$work_dir/listing.cpp" \
  "$build/platform/disk/libswaptex_platform_disk.a" "$build/platform/libswaptex_platform.a"
"$work_dir/listing" "$dir" "$runs"
