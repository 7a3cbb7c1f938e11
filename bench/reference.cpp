// swaptex_reference FIND REPLACE FILE LOG_NAME: the command line's job done
// as directly as a safe program can do it, for bench/compare.sh to time
// swaptex against. It replaces every occurrence of FIND (ASCII letters in
// any case) in FILE by REPLACE (as long), keeping the original as FILE's
// stem + ".bak" and listing the occurrences in FILE's stem + ".log", whose
// heading names the file as LOG_NAME (swaptex's DOS name of it): the same
// bytes that swaptex leaves.
//
// What it does, and nothing more: the file is mapped and searched up to
// the first occurrence (none: status 1, nothing written); the kernel
// copies it (8 MiB at a time, each started on its way to the disk) into a
// new file beside it, which is flushed and renamed to the backup, the log
// created beside it, and the directory flushed once for both, so that the
// backup is on the disk before the file changes; then one pass over the
// rest writes each megabyte's log lines and patches its occurrences
// through the mapping, the file and the log started on their way to the
// disk every 8 MiB; at the end both are flushed. No DOS names, no record
// of an unfinished change, no lock, no screen.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The pass over the file goes a megabyte at a time: its log lines are
// written just before its occurrences are patched.
constexpr std::size_t kStepBytes = std::size_t{1} << 20;
// Writing out is started every so much of the copy, the file and the log,
// so that the flushes find little left to do (without it they take twice
// as long on ext4).
constexpr std::size_t kWriteBackBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxDigits = 20;
constexpr std::size_t kPageBytes = 4096;
#if !defined(MADV_POPULATE_READ)
constexpr int MADV_POPULATE_READ = 22;
constexpr int MADV_POPULATE_WRITE = 23;
#endif
constexpr long kTmpfsMagic = 0x01021994;

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(2);
}

unsigned char upperAscii(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

unsigned char lowerAscii(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

struct Pattern {
  std::string upper;  // as the log shows it
  std::size_t length = 0;
};

bool matchesAt(const Pattern& pattern, const unsigned char* at) {
  for (std::size_t i = 0; i < pattern.length; ++i) {
    if (upperAscii(at[i]) != static_cast<unsigned char>(pattern.upper[i])) return false;
  }
  return true;
}

// The start of the first occurrence at from or later that starts before
// startLimit (and ends within size), or startLimit when there is none.
std::size_t findNext(const Pattern& pattern, const unsigned char* data, std::size_t size,
                     std::size_t from, std::size_t startLimit) {
  const std::size_t length = pattern.length;
  if (size < length) return startLimit;
  const std::size_t end = std::min(startLimit, size - length + 1);
  std::size_t i = from;
#if defined(__SSE2__)
  // Candidates: the first and the last byte match, in either case.
  const auto first = static_cast<unsigned char>(pattern.upper.front());
  const auto last = static_cast<unsigned char>(pattern.upper.back());
  const __m128i first0 = _mm_set1_epi8(static_cast<char>(first));
  const __m128i first1 = _mm_set1_epi8(static_cast<char>(lowerAscii(first)));
  const __m128i last0 = _mm_set1_epi8(static_cast<char>(last));
  const __m128i last1 = _mm_set1_epi8(static_cast<char>(lowerAscii(last)));
  while (i + 16 <= end) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + length - 1));
    const __m128i heads = _mm_or_si128(_mm_cmpeq_epi8(head, first0), _mm_cmpeq_epi8(head, first1));
    const __m128i tails = _mm_or_si128(_mm_cmpeq_epi8(tail, last0), _mm_cmpeq_epi8(tail, last1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(heads, tails)));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      mask &= mask - 1;
      if (matchesAt(pattern, data + at)) return at;
    }
    i += 16;
  }
#endif
  for (; i < end; ++i) {
    if (matchesAt(pattern, data + i)) return i;
  }
  return startLimit;
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    if (done < 0) fail(name);
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

// The step of the file at offset and reach bytes more (where the file has
// them) into buffer; returns how many it holds.
std::size_t readStep(int fd, std::vector<unsigned char>& buffer, std::size_t offset,
                     std::size_t size, std::size_t reach, const std::string& name) {
  const std::size_t want = std::min(size - offset, kStepBytes + reach);
  for (std::size_t got = 0; got < want;) {
    const ssize_t done =
        pread(fd, buffer.data() + got, want - got, static_cast<off_t>(offset + got));
    if (done <= 0) fail(name);
    got += static_cast<std::size_t>(done);
  }
  return want;
}

// Whether the host maps a page of the file writable when it is read (tmpfs
// does; ext4 makes each page writable at its first write, which costs less
// when the mapping is filled for writing at once).
bool writableWhenRead(int fd) {
  struct statfs host {};
  return fstatfs(fd, &host) == 0 && host.f_type == kTmpfsMagic;
}

void startWriteBack(int fd, std::size_t offset, std::size_t length) {
  sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
}

void flush(int fd, const std::string& name) {
  if (fsync(fd) != 0) fail(name);
}

std::string derivedName(const std::string& path, const char* extension) {
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find('.', nameStart);
  return path.substr(0, dot == std::string::npos ? path.size() : dot) + extension;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::strlen(argv[1]) == 0 || std::strlen(argv[1]) != std::strlen(argv[2])) {
    std::fprintf(stderr, "usage: %s FIND REPLACE FILE LOG_NAME (FIND and REPLACE as long)\n",
                 argv[0]);
    return 2;
  }
  Pattern pattern;
  pattern.upper = argv[1];
  for (char& c : pattern.upper) c = static_cast<char>(upperAscii(static_cast<unsigned char>(c)));
  pattern.length = pattern.upper.size();
  const std::string replace = argv[2];
  const std::string path = argv[3];
  const std::string backupPath = derivedName(path, ".bak");
  const std::string logPath = derivedName(path, ".log");
  const std::string copyPath = backupPath + ".new";

  const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (file < 0) fail(path);
  struct stat info {};
  if (fstat(file, &info) != 0) fail(path);
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) return 1;
  // Each step is searched in a buffer, with enough of the next to finish
  // an occurrence that starts near its end.
  const std::size_t reach = pattern.length - 1;
  std::vector<unsigned char> buffer(kStepBytes + reach);
  std::size_t step = 0;
  std::size_t next = size;
  for (; step < size && next == size; step += kStepBytes) {
    const std::size_t got = readStep(file, buffer, step, size, reach, path);
    const std::size_t found = findNext(pattern, buffer.data(), got, 0, kStepBytes);
    if (found < kStepBytes) next = step + found;
  }
  if (next == size) return 1;
  step -= kStepBytes;

  // The backup, and the log's entry, on the disk before the first write.
  const mode_t mode = info.st_mode & 0777;
  const int copy = open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (copy < 0) fail(copyPath);
  for (std::size_t copied = 0; copied < size;) {
    const std::size_t want = std::min(kWriteBackBytes, size - copied);
    const ssize_t done = copy_file_range(file, nullptr, copy, nullptr, want, 0);
    if (done <= 0) fail(copyPath);
    startWriteBack(copy, copied, static_cast<std::size_t>(done));
    copied += static_cast<std::size_t>(done);
  }
  flush(copy, copyPath);
  if (close(copy) != 0) fail(copyPath);
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (log < 0) fail(logPath);
  if (rename(copyPath.c_str(), backupPath.c_str()) != 0) fail(backupPath);
  const std::string directoryPath = directoryOf(path);
  const int directory = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) fail(directoryPath);
  flush(directory, directoryPath);
  close(directory);

  std::string lines =
      "Location log for " + std::string(argv[4]) + "\r\n" + std::string(75, '\xC4') + "\r\n";
  const std::string prefix = pattern.upper + " found at  ";
  std::vector<std::size_t> positions;
  std::size_t logLength = 0;
  std::size_t logWrittenBack = 0;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  if (mapped == MAP_FAILED) fail(path);
  auto* data = static_cast<unsigned char*>(mapped);
  const int advice = writableWhenRead(file) ? MADV_POPULATE_READ : MADV_POPULATE_WRITE;
  for (; step < size; step += kStepBytes) {
    const std::size_t stepEnd = std::min(size, step + kStepBytes);
    const std::size_t got = readStep(file, buffer, step, size, reach, path);
    positions.clear();
    for (std::size_t at =
             findNext(pattern, buffer.data(), got, std::max(next, step) - step, kStepBytes);
         at < kStepBytes;
         at = findNext(pattern, buffer.data(), got, at + pattern.length, kStepBytes)) {
      positions.push_back(step + at);
      next = step + at + pattern.length;
    }
    if (!positions.empty()) {
      const std::size_t had = lines.size();
      lines.resize(had + positions.size() * (prefix.size() + kMaxDigits + 3));
      char* at = lines.data() + had;
      for (const std::size_t position : positions) {
        std::memcpy(at, prefix.data(), prefix.size());
        at += prefix.size();
        at = std::to_chars(at, at + kMaxDigits, position + 1).ptr;
        std::memcpy(at, " \r\n", 3);
        at += 3;
      }
      writeAll(log, lines.data(), static_cast<std::size_t>(at - lines.data()), logPath);
      logLength += static_cast<std::size_t>(at - lines.data());
      lines.clear();
      // The pages mapped in one call rather than a fault at a time.
      const std::size_t first = positions.front() / kPageBytes * kPageBytes;
      madvise(data + first, positions.back() + pattern.length - first, advice);
      for (const std::size_t position : positions) {
        std::memcpy(data + position, replace.data(), pattern.length);
      }
    }
    if (stepEnd % kWriteBackBytes == 0 || stepEnd == size) {
      const std::size_t from = (stepEnd - 1) / kWriteBackBytes * kWriteBackBytes;
      startWriteBack(file, from, stepEnd - from);
    }
    if (logLength - logWrittenBack >= kWriteBackBytes) {
      startWriteBack(log, logWrittenBack, logLength - logWrittenBack);
      logWrittenBack = logLength;
    }
  }
  if (munmap(mapped, size) != 0) fail(path);
  flush(file, path);
  flush(log, logPath);
  close(file);
  close(log);
  return 0;
}
