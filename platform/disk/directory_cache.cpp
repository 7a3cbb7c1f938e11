// The kept listings of the directories read last: when one may serve again
// (its stamps settled, or the host's watch telling every change of it), and
// every change the program makes distrusting them.
#include "platform/disk/disk_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/host_calls.h"

namespace swaptex {

namespace {

constexpr std::size_t kDirectoryCacheBytes = std::size_t{64} << 20;

// How long after a directory's last change its stamps tell every later
// change apart. The kernel stamps from a clock that moves in ticks of up to
// 10 ms (ours may run a tick ahead of it) and exFAT counts in 10 ms; FAT
// counts in 2 s, ext3 and HFS+ in whole seconds, which a stamp on a whole
// second betrays.
constexpr std::int64_t kFineStampSettle = 50'000'000;  // ns
constexpr std::int64_t kWholeSecondStampSettle = 3'000'000'000;

std::int64_t nanosecondsOf(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameState(const CachedDirectory& kept, const struct stat& info) {
  return kept.device == info.st_dev && kept.inode == info.st_ino &&
         sameTime(kept.modified, info.st_mtim) && sameTime(kept.changed, info.st_ctim) &&
         kept.size == info.st_size && kept.links == info.st_nlink;
}

// The names, types and inodes of an open host directory, which it closes;
// false when it cannot be read.
bool listHostDirectory(int fd, DirectoryTable& table) {
  DIR* dir = hostCalls().fdopendir(fd);
  if (dir == nullptr) {
    hostCalls().close(fd);
    return false;
  }
  ++diskState().directories.reads;
  while (const dirent* entry = hostCalls().readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    table.names.emplace_back(name);
    table.types.push_back(entry->d_type);
    table.inodes.push_back(entry->d_ino);
  }
  hostCalls().closedir(dir);
  return true;
}

// The host's file systems whose watches tell every change of a directory's
// entries, whoever makes it: the local ones. A network or FUSE file system
// tells only this machine's changes, an overlay not those of its layers.
bool tellsEveryChange(std::uint32_t type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0xCA451A4E:  // bcachefs
    case 0x2FC12FC1:  // zfs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x4D44:      // vfat
    case 0x2011BAB0:  // exfat
    case 0x7366746E:  // ntfs3
    case 0x482B:      // hfsplus
      return true;
    default:
      return false;
  }
}

constexpr std::uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// The size (as the host counts a directory's) from which a kept directory
// is watched: some thousands of entries, whose listing costs more than a
// watch does.
constexpr off_t kWatchedDirectoryBytes = off_t{64} << 10;

// A watch of an open directory, -1 where the host cannot tell its changes
// or the directory is too small to be worth one.
int watchDirectory(int fd, const struct stat& info) {
  // A watch costs the process a few milliseconds when it ends, in the
  // kernel; a small directory is listed again for less.
  if (info.st_size < kWatchedDirectoryBytes) return -1;
  struct statfs host {};
  if (hostCalls().fstatfs(fd, &host) != 0 ||
      !tellsEveryChange(static_cast<std::uint32_t>(host.f_type))) {
    return -1;
  }
  DirectoryCache& cache = diskState().directories;
  if (cache.watcher < 0) {
    cache.watcher = hostCalls().inotifyInit(IN_NONBLOCK | IN_CLOEXEC);
    if (cache.watcher < 0) return -1;
    cache.watcherProcess = getpid();
  }
  // Through the descriptor: the directory listed, whatever its name is now.
  return hostCalls().inotifyAddWatch(cache.watcher, ("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                     kWatchedChanges);
}

void unwatch(CachedDirectory& kept) {
  const DirectoryCache& cache = diskState().directories;
  if (kept.watch >= 0 && cache.watcher >= 0 && cache.watcherProcess == getpid()) {
    hostCalls().inotifyRemoveWatch(cache.watcher, kept.watch);
  }
  kept.watch = -1;
  kept.trusted = false;
}

// Every kept table is listed again, unwatched: in the child of a fork,
// whose watcher is its parent's (what it read, the parent would miss), or
// after the watcher failed.
void forgetWatches() {
  DirectoryCache& cache = diskState().directories;
  if (cache.watcher >= 0) hostCalls().close(cache.watcher);
  cache.watcher = -1;
  for (const auto& kept : cache.entries) {
    kept->watch = -1;
    kept->trusted = false;
  }
}

// Takes what the host told of the watched directories since the last time.
void takeTold() {
  DirectoryCache& cache = diskState().directories;
  if (cache.watcher < 0) return;
  if (cache.watcherProcess != getpid()) {
    forgetWatches();
    return;
  }
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = hostCalls().read(cache.watcher, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      forgetWatches();
      return;
    }
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += sizeof event + event.len;
      for (const auto& kept : cache.entries) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          kept->lost = true;
          continue;
        }
        if (kept->watch != event.wd) continue;
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
          kept->lost = true;
          if ((event.mask & IN_IGNORED) != 0) kept->watch = -1;
        } else if (event.len > 0) {
          if (kept->told.size() <= kMostTold) kept->told.emplace_back(name);
          ++kept->toldSinceStamps;
        }
        break;
      }
    }
  }
}

// Whether a fresh listing holds just the entries of a kept table, in any
// order.
bool sameEntries(const DirectoryTable& kept, const DirectoryTable& fresh) {
  if (kept.names.size() != fresh.names.size()) return false;
  for (std::size_t i = 0; i < fresh.names.size(); ++i) {
    const std::size_t entry = entryNamed(kept, fresh.names[i]);
    if (entry == kNoEntry || kept.types[entry] != fresh.types[i] ||
        kept.inodes[entry] != fresh.inodes[i]) {
      return false;
    }
  }
  return true;
}

void takeStamps(CachedDirectory& kept, const struct stat& info) {
  kept.device = info.st_dev;
  kept.inode = info.st_ino;
  kept.modified = info.st_mtim;
  kept.changed = info.st_ctim;
  kept.size = info.st_size;
  kept.links = info.st_nlink;
  kept.toldSinceStamps = 0;
}

// Whether a kept table may serve for a directory whose stamps are info now.
// Unwatched, only while trusted and the stamps are the same. Watched, the
// host told every change since the listing (the program's own and any
// other's), and the table follows them; stamps that moved while nothing
// was told mean a change that was not, and the table serves no more.
bool keptTableServes(CachedDirectory& kept, const std::string& directory, const struct stat& info) {
  if (kept.watch < 0) return kept.trusted && sameState(kept, info);
  if (kept.lost || (!sameState(kept, info) && kept.toldSinceStamps == 0)) return false;
  if (!followTold(kept, directory)) return false;
  takeStamps(kept, info);
  return true;
}

// The least recently used tables go, down to the count and the byte budget;
// the most recent one stays whatever its size.
void trimDirectoryCache(std::vector<std::shared_ptr<CachedDirectory>>& entries) {
  std::size_t keep = std::min(entries.size(), kCachedDirectories);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < keep; ++i) {
    bytes += entries[i]->table->bytes;
    if (i > 0 && bytes > kDirectoryCacheBytes) keep = i;
  }
  for (std::size_t i = keep; i < entries.size(); ++i) unwatch(*entries[i]);
  entries.resize(keep);
}

}  // namespace

// The table of a host directory, null when it cannot be read. A kept table
// serves while keptTableServes says so; else the directory is listed again
// (watched from before the listing where the host can tell its changes),
// and the aliases are worked out again unless the listing holds the kept
// table's entries. So no lookup sees what a fresh read would not.
std::shared_ptr<const DirectoryTable> directoryTable(const std::string& directory) {
  // The time comes before the stamps: the settling needs the earliest
  // moment a change could have been missed.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat info {};
  if (hostCalls().stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  // After the stamps: a change they show was told by now.
  takeTold();
  auto& entries = diskState().directories.entries;
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& kept) {
    return kept->device == info.st_dev && kept->inode == info.st_ino;
  });
  std::shared_ptr<CachedDirectory> kept;
  if (found != entries.end()) {
    kept = *found;
    entries.erase(found);
  }
  if (kept && keptTableServes(*kept, directory, info)) {
    entries.insert(entries.begin(), kept);
    return kept->table;
  }
  const int fd =
      hostCalls().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0 || hostCalls().fstat(fd, &info) != 0) {
    if (fd >= 0) hostCalls().close(fd);
    if (kept) unwatch(*kept);
    return nullptr;
  }
  if (kept && (kept->device != info.st_dev || kept->inode != info.st_ino)) {
    unwatch(*kept);  // another directory at the name meanwhile
    kept = nullptr;
  }
  if (!kept) kept = std::make_shared<CachedDirectory>();
  // Watched anew: the same watch for the same directory, and no watch left
  // from one that went.
  const int watch = watchDirectory(fd, info);
  if (kept->watch != watch) unwatch(*kept);
  kept->watch = watch;
  // What was told before the listing is in it (the kept entry is out of
  // the list, so its names are not taken).
  takeTold();
  kept->told.clear();
  kept->lost = false;
  auto fresh = std::make_shared<DirectoryTable>();
  if (!listHostDirectory(fd, *fresh)) {
    unwatch(*kept);
    return nullptr;
  }
  if (!kept->table || !sameEntries(*kept->table, *fresh)) {
    completeTable(*fresh);
    kept->table = std::move(fresh);
  }
  takeStamps(*kept, info);
  kept->trusted = kept->watch < 0 && directoryStampsSettled(info.st_mtim, info.st_ctim, now);
  entries.insert(entries.begin(), kept);
  trimDirectoryCache(entries);
  return kept->table;
}

namespace {

// After each change this program makes to a directory: no unwatched kept
// table serves again before its directory is listed anew, whatever the
// stamps say (a server's clock may have made them). A watched one is told.
void distrustKeptDirectories() {
  for (const auto& kept : diskState().directories.entries) kept->trusted = false;
}

}  // namespace

// The result of a call that may have changed a directory, passed on after
// distrustKeptDirectories.
int distrustKeptDirectoriesAfter(int result) {
  distrustKeptDirectories();
  return result;
}

// Every removal the program makes.
int removeHost(const std::string& path) {
  return distrustKeptDirectoriesAfter(hostCalls().unlink(path.c_str()));
}

bool directoryStampsSettled(const timespec& modified, const timespec& changed,
                            const timespec& now) {
  const bool wholeSeconds = modified.tv_nsec == 0 || changed.tv_nsec == 0;
  const std::int64_t latest = std::max(nanosecondsOf(modified), nanosecondsOf(changed));
  return nanosecondsOf(now) - latest > (wholeSeconds ? kWholeSecondStampSettle : kFineStampSettle);
}

}  // namespace swaptex
