// Host files by their host names, for the command line, which is given host
// names rather than DOS paths: the paths it resolves, the names it reads, the
// trees it walks.
//
// Every call goes through the table of host calls, as every call of this
// layer does, so that tests see them. None raises: each returns its failure
// as a DiskError (none: failed() is false), whose hostError the command line
// says as the host says it (strerror). The walk goes one directory at a time
// and holds each open by its descriptor: a subdirectory is opened from its
// parent's descriptor, never through a link, so that no name on the way is
// looked up again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/disk.h"
#include "platform/disk/disk_error.h"

namespace swaptex {

// The path with every link, "." and ".." resolved, as the host resolves it
// (realpath): an existing entry's absolute path.
DiskError resolveHostPath(const std::string& path, std::string& resolved);

// What a host path names, links followed: RegularFile, Directory or
// Special.
struct HostFileStatus {
  EntryKind kind = EntryKind::None;
  std::int64_t size = 0;
  unsigned permissions = 0;  // the mode's permission bits, 07777 at most
};
DiskError hostFileStatus(const std::string& path, HostFileStatus& status);

// Whether the process may make entries in a host directory as the disk
// counts it: a directory without any write bit is read-only for the
// superuser too, as DOS has it; else the real user and group need write and
// search permission.
bool hostDirectoryWritable(const std::string& hostDirectory);

// All that a host file holds, read to its end (a pipe or a terminal too),
// in text; on a failure, text holds what came before it.
DiskError readWholeHostFile(const std::string& path, std::string& text);
// The same of standard input, which stays open (a failure names no path).
DiskError readWholeStandardInput(std::string& text);

// One directory of a walk, open until closeHostDirectory (fd -1: none).
// Its path is for the failures' messages alone: the walk goes by fd.
struct HostDirectory {
  int fd = -1;
  std::string hostPath;
};
// By its path, links followed (the top of a walk, as it was named).
DiskError openHostDirectory(const std::string& hostPath, HostDirectory& directory);
// An entry of an open directory, opened from that directory's descriptor
// and never through a link: hostError ELOOP when the entry is a link now, ENOTDIR
// when it is no directory.
DiskError openHostSubdirectory(const HostDirectory& parent, const std::string& name,
                               HostDirectory& directory);
// The names of its entries but "." and "..", in the host's order; on a
// failure, names holds those read before it.
DiskError namesInHostDirectory(const HostDirectory& directory, std::vector<std::string>& names);
// What an entry of an open directory is, a link taken as itself (Link).
DiskError hostEntryKindIn(const HostDirectory& directory, const std::string& name, EntryKind& kind);
// Closes it (nothing for one not open); never fails.
void closeHostDirectory(HostDirectory& directory);

}  // namespace swaptex
