// What the files of the DOS view share among themselves; only platform/disk's
// own sources see it. Callers go by disk.h.
#pragma once

#ifndef SWAPTEX_PLATFORM_DISK_INSIDE
#error "platform/disk/disk_internal.h is private to platform/disk"
#endif

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"

namespace swaptex {

// Errors (disk_error.cpp).
[[noreturn]] void throwDosError(int number);
[[noreturn]] void throwErrnoAsDosError(int fallback, const std::string& hostPath = {});

// The directory cache: one listing (directory_table.cpp) and the kept
// ones, watched or trusted (directory_cache.cpp).

// One listing of a host directory: its entries in the host's order with
// their aliases, and the entries in byte-wise order of names and of aliases,
// so that a lookup in a big directory is a binary search.
struct DirectoryTable {
  std::vector<Bytes> names;
  std::vector<Bytes> aliases;
  std::vector<unsigned char> types;  // d_type
  std::vector<ino_t> inodes;
  // Made when first needed: most uses of a fresh listing need one of them.
  mutable std::vector<std::uint32_t> byName;
  mutable std::vector<std::uint32_t> byAlias;
  mutable bool byNameMade = false;
  mutable bool byAliasMade = false;
  // By host stem (the length of each name's), for the groups of the quick
  // alias rules: made when an entry first comes or goes.
  mutable std::vector<std::uint32_t> stemLengths;
  mutable std::vector<std::uint32_t> byStem;
  mutable bool byStemMade = false;
  // Entries whose alias blocks a slot, and entries that lost a plain alias
  // to a twin (AliasNeighbours).
  std::size_t lookalikes = 0;
  std::size_t twins = 0;
  // Hidden entries that came or went since the aliases were worked out
  // whole. They move hidden aliases only (hidden names are placed after
  // all visible ones and never have a plain alias), which are worked out
  // again when one is asked for; a record or a temporary file that comes
  // and goes in between costs nothing. One that went keeps its alias here,
  // for when it comes back; one that came has none yet ("").
  std::vector<Bytes> hiddenCame;
  std::vector<std::pair<Bytes, Bytes>> hiddenGone;
  std::size_t bytes = 0;  // about what it holds in memory
};

// A listing's aliases by name, for a listing of the same names in any order.
struct AliasMemo {
  std::uint64_t key = 0;
  std::vector<Bytes> names;
  std::vector<Bytes> aliases;
  std::unordered_map<std::string_view, std::size_t> indexOf;  // into names
};

// A kept table and the state of its directory just before it was listed.
struct CachedDirectory {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  off_t size = 0;
  nlink_t links = 0;
  // Listed long enough after the directory's last change that any change
  // since must have given it other stamps; and nothing of ours has changed
  // the disk since.
  bool trusted = false;
  // Where the host tells every change of the directory's entries (its
  // inotify watch, -1 for none), the table is brought up to date instead:
  // the names told since it was, whether a change may have gone untold
  // (the host's queue overflowed, the watch ended), and how many names were
  // told since the stamps above were taken.
  int watch = -1;
  std::vector<Bytes> told;
  bool lost = false;
  std::size_t toldSinceStamps = 0;
  std::shared_ptr<DirectoryTable> table;
};

// What the layer keeps between calls (disk.cpp): the drive, the open
// files, the last search, the kept directories and the deferred flushes.
// The program leaves drive C: at "/"; only tests map it elsewhere.

inline constexpr int kMaxOpenFiles = 255;

struct OpenFile {
  int fd = -1;
  bool readable = false;
  bool writable = false;
  bool written = false;
  std::int64_t position = 0;
  // Where it was opened (an unnamed temporary file: its directory + "/").
  std::string hostPath;
  // The span of the file that writeAtPlaces has mapped (none: null).
  char* mapped = nullptr;
  std::int64_t mappedStart = 0;
  std::size_t mappedSize = 0;
  // The span read back where the file cannot be mapped.
  std::vector<char> spanBuffer;
  // Whether a first write has cleared setuid and setgid as a write does.
  bool privilegesChecked = false;
};

// The directories read last, each with its entries and their aliases, so
// that the lookups after them need not read and alias a big directory
// again. directory_cache.cpp says when a kept table may serve; a kept table never
// changes what a lookup finds. Where the host tells each change of a
// directory's entries, the table follows them (the program's own and any
// other's) without reading the directory again. Bounded: kCachedDirectories,
// and a byte budget that only the most recent table may exceed.
inline constexpr std::size_t kCachedDirectories = 8;
struct DirectoryCache {
  std::vector<std::shared_ptr<CachedDirectory>> entries;  // most recent first
  // The aliases of the listings computed last (most recent first), to
  // check a name just made.
  std::vector<std::shared_ptr<AliasMemo>> lastAliases;
  // For tests: directories listed from the host, and the tables whose
  // aliases had to be worked out.
  std::size_t reads = 0;
  std::size_t aliasComputations = 0;
  // What tells the changes (an inotify descriptor, -1 until needed) and the
  // process that made it: a child of a fork must not take its parent's news.
  int watcher = -1;
  pid_t watcherProcess = 0;
};

struct DiskState {
  std::string rootHost = "/";  // the host directory that is C:\ .
  // The host path of the DOS current directory; empty: the process's own.
  // Outside the root the current directory is C:\ .
  std::string currentHostOverride;
  std::map<int, OpenFile> files;
  std::vector<Bytes> found;  // of the last findFirst
  std::size_t foundNext = 0;
  DirectoryCache directories;
  // While flushes are deferred: one descriptor on each file system that a
  // deferred flush was asked for, with a file on it for the events.
  struct Deferred {
    bool active = false;
    std::map<dev_t, std::pair<int, std::string>> fileSystems;
    // The first flush that could not be kept (no descriptor to be had):
    // nothing would bring its part to the disk, so the next flushDeferred
    // fails with it.
    DiskError unkept;
  } deferred;
};

DiskState& diskState();
// Closes every file without flushing and forgets all settings and every
// kept directory.
void resetDiskState();

inline constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
// More names told than this between two looks: listing is cheaper.
inline constexpr std::size_t kMostTold = 4096;

std::vector<Bytes> aliasesOf(const std::vector<Bytes>& names);
void completeTable(DirectoryTable& table);
const std::vector<std::uint32_t>& byNameOf(const DirectoryTable& table);
const std::vector<std::uint32_t>& byAliasOf(const DirectoryTable& table);
std::size_t entryNamed(const DirectoryTable& table, const Bytes& name);
std::size_t entryWithAlias(const DirectoryTable& table, const Bytes& alias);
const Bytes& aliasOfEntry(const DirectoryTable& table, std::size_t entry);
AliasNeighbours neighboursIn(const DirectoryTable& table);
bool followTold(CachedDirectory& kept, const std::string& directory);

std::shared_ptr<const DirectoryTable> directoryTable(const std::string& directory);
int distrustKeptDirectoriesAfter(int result);
int removeHost(const std::string& path);

// DOS paths and host paths (dos_paths.cpp).

// Where a DOS path leads on the host.
struct Resolved {
  bool exists = false;
  bool isRoot = false;
  std::string hostPath;    // of the existing entry
  std::string parentHost;  // the directory that holds the last component
  Bytes dosName;           // the last component, upper case
  Bytes hostName;          // its host name when it exists
  // The listing of parentHost, for the name of a new entry.
  std::shared_ptr<const DirectoryTable> parent;
};

bool isSeparator(char c);
std::string joinHost(const std::string& directory, const Bytes& name);
Bytes baseName(const std::string& hostPath);
std::string parentOf(const std::string& hostPath);
bool isDirectory(const std::string& hostPath);
bool isReadOnly(const std::string& hostPath, const struct stat& info);
Resolved resolveDosPath(const Bytes& dosPath);
std::string newEntryPath(const Resolved& resolved);
bool hasAlias(const std::string& directory, const Bytes& name, const Bytes& alias);

// The open-file table (open_files.cpp).
int freeFileNumber();
void keepOnlyRegular(int fd);
int registerFile(int number, int fd, bool readable, bool writable, const std::string& hostPath);
OpenFile& openFileOf(int file);
std::size_t readRaw(const OpenFile& file, std::int64_t offset, char* data, std::size_t count);
void writeRaw(OpenFile& file, std::int64_t offset, const char* data, std::size_t size);

// Flushes, now or deferred (flushes.cpp).
void deferFlushOfDescriptor(int fd, const std::string& path);
DiskError syncFailure(const OpenFile& file);

// Mapped writes (mapped_writes.cpp).
void unmapWindow(OpenFile& file);

// Marks (file_marks.cpp): the extended attributes that are marks, which
// no copy of metadata carries to another file.
bool isMarkAttribute(const std::string& name);

// Held directories (held_directories.cpp): one made of an open directory
// descriptor, which it then owns; a held directory's flush, now or
// deferred; where a target's calls go (its held directory, else AT_FDCWD)
// and by what name (its host name there, else its host path); a name
// removed in a directory.
DirectoryHold holdOpenDirectory(int fd, const std::string& hostPath);
void syncHeldDirectory(const HeldDirectory& directory);
int directoryOf(const DerivedTarget& target);
const char* nameOf(const DerivedTarget& target);
int removeAt(int directory, const std::string& name);

// Names written to (derived_targets.cpp).
void checkReplaceable(const std::string& hostPath, bool hiddenAllowed = false);
void checkReplaceableAt(int directory, const std::string& name, const std::string& hostPath,
                        bool hiddenAllowed);

}  // namespace swaptex
