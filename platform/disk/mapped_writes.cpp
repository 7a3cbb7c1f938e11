// The same bytes written at many places of a file through a mapping of it;
// the bus error of a file cut meanwhile, or of a full disk, is caught and
// reported.
#include "platform/disk/disk_internal.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/disk/host_calls.h"

namespace swaptex {

namespace {

// Changes are written through mappings of this much of the file at a time.
constexpr std::int64_t kMappedWindowBytes = std::int64_t{4} << 20;
// The host's page, which madvise takes whole.
constexpr std::int64_t kPageBytes = 4096;
// Spans at least this large are made writable in one call before they are
// written, rather than a page fault at a time.
constexpr std::size_t kPrefaultBytes = std::size_t{64} << 10;
#if !defined(MADV_POPULATE_READ)
constexpr int MADV_POPULATE_READ = 22;
#endif
#if !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// A write through a mapping that finds the file cut short, or no room for a
// page the host must allocate, raises SIGBUS; while places are written the
// handler jumps back to report it instead.
sigjmp_buf* volatile placesJump = nullptr;
// The handler is in place while any window is mapped.
int mappedWindows = 0;
struct sigaction busBefore {};

void onBusError(int signal, siginfo_t* info, void* context) {
  if (placesJump != nullptr) siglongjmp(*placesJump, 1);
  // Not ours: as if the handler had never been there.
  sigaction(SIGBUS, &busBefore, nullptr);
  if ((busBefore.sa_flags & SA_SIGINFO) != 0 && busBefore.sa_sigaction != nullptr) {
    busBefore.sa_sigaction(signal, info, context);
  } else if (busBefore.sa_handler != SIG_IGN && busBefore.sa_handler != SIG_DFL) {
    busBefore.sa_handler(signal);
  }
  // Returning retries the access, which now meets the earlier handling.
}

}  // namespace

void unmapWindow(OpenFile& file) {
  if (file.mapped == nullptr) return;
  hostCalls().munmap(file.mapped, file.mappedSize);
  file.mapped = nullptr;
  if (--mappedWindows == 0) sigaction(SIGBUS, &busBefore, nullptr);
}

namespace {

// Maps the window of the file that holds [start, end): false where the host
// will not map it, or when the file ends before end.
enum class Window { Mapped, Unmappable, Cut };
Window mapWindow(OpenFile& file, std::int64_t start, std::int64_t end) {
  if (file.mapped != nullptr && start >= file.mappedStart &&
      end <= file.mappedStart + static_cast<std::int64_t>(file.mappedSize)) {
    return Window::Mapped;
  }
  unmapWindow(file);
  struct stat info {};
  if (hostCalls().fstat(file.fd, &info) != 0) return Window::Unmappable;
  if (info.st_size < end) return Window::Cut;
  const std::int64_t from = start / kMappedWindowBytes * kMappedWindowBytes;
  const std::int64_t to =
      std::min<std::int64_t>(info.st_size, std::max(end, from + kMappedWindowBytes));
  const auto size = static_cast<std::size_t>(to - from);
  void* memory = hostCalls().mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, from);
  if (memory == MAP_FAILED) return Window::Unmappable;
  if (mappedWindows++ == 0) {
    struct sigaction handler {};
    handler.sa_sigaction = onBusError;
    handler.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGBUS, &handler, &busBefore);
  }
  file.mapped = static_cast<char*>(memory);
  file.mappedStart = from;
  file.mappedSize = size;
  return Window::Mapped;
}

// The copying itself, out of the frame that the jump returns to; done
// counts the places written. mapped holds the file from mappedStart on.
// False when check refused the place at done.
[[gnu::noinline]] bool copyToPlaces(char* mapped, std::int64_t mappedStart,
                                    const std::int64_t* places, std::size_t count,
                                    const char* bytes, std::size_t size, const PlaceCheck& check,
                                    volatile std::size_t& done) {
  for (std::size_t i = 0; i < count; ++i) {
    char* at = mapped + (places[i] - mappedStart);
    if (check.stillThere != nullptr && !check.stillThere(at, check.context)) return false;
    std::memcpy(at, bytes, size);
    done = i + 1;
  }
  return true;
}

// Writes the places through the mapping; false when a page could not be
// written (SIGBUS). written: how many of them were; refused: check
// stopped it.
bool writeMapped(OpenFile& file, std::int64_t spanStart, std::size_t spanSize,
                 const std::int64_t* places, std::size_t count, const char* bytes, std::size_t size,
                 const PlaceCheck& check, std::size_t& written, bool& refused) {
  if (spanSize >= kPrefaultBytes) {
    // From the page the span begins in (the window begins on a page).
    const std::int64_t first = spanStart / kPageBytes * kPageBytes;
    // tmpfs maps a page that is read writable at once, many pages a fault
    // when they are filled for reading and one a fault for writing;
    // elsewhere a page read is made writable again at its first write.
    constexpr unsigned kTmpfsMagic = 0x01021994;
    struct statfs host {};
    const bool tmpfs = hostCalls().fstatfs(file.fd, &host) == 0 &&
                       static_cast<unsigned>(host.f_type) == kTmpfsMagic;
    hostCalls().madvise(file.mapped + (first - file.mappedStart),
                        static_cast<std::size_t>(spanStart - first) + spanSize,
                        tmpfs ? MADV_POPULATE_READ : MADV_POPULATE_WRITE);
  }
  // In memory, so that all are right after the jump.
  volatile std::size_t done = 0;
  volatile bool whole = false;
  volatile bool accepted = true;
  sigjmp_buf jump;
  // No signal mask is saved or restored: SA_NODEFER leaves it as it was.
  if (sigsetjmp(jump, 0) == 0) {
    placesJump = &jump;
    accepted = copyToPlaces(file.mapped, file.mappedStart, places, count, bytes, size, check, done);
    whole = true;
  }
  placesJump = nullptr;
  written = done;
  refused = !accepted;
  return whole;
}

// A write through a mapping leaves setuid and setgid as they were; a write
// of the file must clear them as the host's own write would for this user.
bool mustWriteFirst(OpenFile& file) {
  if (file.privilegesChecked) return false;
  file.privilegesChecked = true;
  struct stat info {};
  if (hostCalls().fstat(file.fd, &info) != 0) return false;
  return (info.st_mode & S_ISUID) != 0 ||
         ((info.st_mode & S_ISGID) != 0 && (info.st_mode & S_IXGRP) != 0);
}

}  // namespace

PlacesWritten writeAtPlaces(int file, std::int64_t spanStart, std::size_t spanSize,
                            const std::int64_t* places, std::size_t count, const char* bytes,
                            std::size_t size, std::size_t& written, const PlaceCheck& check) {
  written = 0;
  OpenFile& open = openFileOf(file);
  if (!open.writable || !open.readable) throwDosError(kPermissionDenied);
  if (spanStart < 0) throwDosError(kIllegalFunctionCall);
  const std::int64_t spanEnd = spanStart + static_cast<std::int64_t>(spanSize);
  if (!mustWriteFirst(open)) {
    switch (mapWindow(open, spanStart, spanEnd)) {
      case Window::Cut:
        return PlacesWritten::Cut;
      case Window::Mapped: {
        open.written = true;
        bool refused = false;
        if (writeMapped(open, spanStart, spanSize, places, count, bytes, size, check, written,
                        refused)) {
          if (!refused) return PlacesWritten::All;
          // Past the end of a file cut meanwhile the mapping reads zeros.
          return fileLength(file) < places[written] + static_cast<std::int64_t>(size)
                     ? PlacesWritten::Cut
                     : PlacesWritten::Changed;
        }
        // Cut meanwhile, or no room for a page: which of the two, the
        // file's length tells.
        unmapWindow(open);
        if (fileLength(file) < spanEnd) return PlacesWritten::Cut;
        throwDosError(kDiskFull);
      }
      case Window::Unmappable:
        break;
    }
  }
  std::vector<char>& buffer = open.spanBuffer;
  buffer.resize(spanSize);
  if (readRaw(open, spanStart, buffer.data(), spanSize) < spanSize) return PlacesWritten::Cut;
  std::size_t accepted = 0;
  for (; accepted < count; ++accepted) {
    char* at = buffer.data() + (places[accepted] - spanStart);
    if (check.stillThere != nullptr && !check.stillThere(at, check.context)) break;
    std::memcpy(at, bytes, size);
  }
  writeRaw(open, spanStart, buffer.data(), spanSize);
  written = accepted;
  return accepted == count ? PlacesWritten::All : PlacesWritten::Changed;
}

}  // namespace swaptex
