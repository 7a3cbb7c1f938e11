// Hooks for tests of the disk layer and its callers, in front of the table
// of host calls: failures on demand, a record of what reaches the host's
// file system, and hosts without unnamed temporary files, file mappings or
// directory change notices. The program knows nothing of them; what it sees
// is what such a host would give it. The disk fixture puts the layer in
// place for each test and takes it away after.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace swaptex::testing {

// One host call that changes or flushes something, told before it is made
// (Lock: after it succeeded), so that a test that stops there stops before
// the call.
struct DiskEvent {
  // Write: pwrite, write or copy_file_range, or a shared writable mapping
  // of that span (what is written through it is not told again).
  // Sync / SyncDirectory: fsync of a file / of a directory. SyncFileSystem:
  // syncfs, its path that of the descriptor it was given. Lock: an exclusive
  // flock of a file that is no temporary file.
  enum class Kind { Write, Sync, SyncDirectory, Rename, Link, Remove, Lock, SyncFileSystem };
  Kind kind = Kind::Write;
  // The path of the descriptor as it was opened (an unnamed temporary
  // file: its directory and a "/"), following later renames; the new name
  // of a rename or link.
  std::string path;
  std::string from;  // the old name of a rename or link
  std::int64_t offset = 0;
  std::size_t size = 0;
};

// Each countdown counts the host calls of its kind from when it is set; the
// call that brings it from 1 to 0 fails with the chosen error number, as
// the host would fail it. 0 is off.
struct FailureInjection {
  // pwrite, write and copy_file_range of a regular file, and a shared
  // writable mapping: a failing mapping is refused, and the write that
  // takes its place fails with the same error.
  int failWriteAt = 0;
  int writeError = ENOSPC;
  // The failing pwrite or write writes this many bytes first and returns
  // them; the next write of that descriptor fails.
  std::size_t bytesBeforeFailure = 0;
  int failReadAt = 0;  // pread and read of a regular file
  int readError = EIO;
  int failSyncAt = 0;            // fsync of a regular file
  int failDirectorySyncAt = 0;   // fsync of a directory
  int failFileSystemSyncAt = 0;  // syncfs
  int syncError = EIO;           // for all three
  // fcntl F_DUPFD and F_DUPFD_CLOEXEC: the call that brings it from 1 to 0
  // and every one after it fail with EMFILE, as in a process that ran out
  // of descriptors; outOfDescriptors is set then.
  int duplicatesFailFrom = 0;
  bool outOfDescriptors = false;
  // Set when a countdown fires: the path of the descriptor it failed.
  std::string failedAt;
};

struct DiskHooks {
  FailureInjection failures;
  // Sees every DiskEvent as it happens (tests record them, or stop there).
  std::function<void(const DiskEvent&)> observer;
  // O_TMPFILE is refused (EOPNOTSUPP), as where the host has no unnamed
  // files: temporary files get a hidden name.
  bool namedTemporaryFiles = false;
  // Shared writable mappings are refused (ENODEV), as on a file system that
  // cannot map files: places are read and written back.
  bool unmappedPlaces = false;
  // inotify cannot be had (ENOSYS): kept directories are not watched.
  bool unwatchedDirectories = false;
  // Directories show a size of at least 1 MiB, as those of many entries do,
  // so that a test's few entries are watched as thousands would be.
  bool directoriesLookLarge = true;
  // stat and lstat of this host path fail with statError, as where the
  // disk cannot read its entry ("": none).
  std::string failingStatPath;
  int statError = EIO;
  // Extended attributes cannot be kept (ENOTSUP), as on a file system
  // without them.
  bool attributesUnsupported = false;
  // Called with a directory's descriptor just before it is listed, so that
  // a test can change the directory between the program's looks at it.
  std::function<void(int directory)> listing;
  // Called with the path of each open and openat just before it is made.
  std::function<void(const std::string& path)> opening;
  // open and openat of this host path fail with openError, as where the
  // user may not open the file ("": none).
  std::string failingOpenPath;
  int openError = EACCES;
};

// The hooks of the layer in place (all off when it is put in place).
DiskHooks& diskHooks();

// Puts the layer in front of the host calls in use, with every hook off.
void installDiskHooks();
// Takes it away again: the host calls are those from before.
void removeDiskHooks();

}  // namespace swaptex::testing
