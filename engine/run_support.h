// What a change and a restore of a file share: one page-aligned buffer,
// closing, exact reads, comparing two files, and the names a run works out
// from the chosen file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/change.h"
#include "platform/disk/disk.h"

namespace swaptex {

// The host's page: buffers are aligned to it, and the disk is written in
// whole ones.
inline constexpr std::size_t kPageBytes = 4096;

// One page-aligned buffer for the reads and writes of a run: an unaligned
// one makes the host copy slowly. reserve keeps what it had when it is
// large enough.
struct IoBuffer {
  struct Free {
    void operator()(char* memory) const;
  };
  std::unique_ptr<char, Free> data;
  std::size_t capacity = 0;

  char* reserve(std::size_t size);
};

// A file that grew shorter while it was read: another program cut it.
struct FileShrank {};

// Closes and forgets a file number (0: nothing to do); a failure is
// dropped, since the run already failed or is being stopped.
void closeQuietly(int& file);
// Closes (flushing) and forgets the number first, since the file is
// closed even when the flush fails; raises the failure.
void closeChecked(int& file);
// Exactly count bytes at offset, or FileShrank.
void readExactly(int file, std::int64_t offset, char* data, std::size_t count);
// Whether two open files hold the same bytes.
bool sameContent(int a, int b, IoBuffer& buffer);

// The host directory of a host path ("/" for the root).
std::string hostDirectoryOf(const std::string& hostPath);
// The DOS name of the chosen file itself, as the disk resolves it.
Bytes chosenAliasOf(const Bytes& fileName);
// The name a derived file of the chosen alias gets: its stem up to the
// first "." and the extension.
Bytes derivedAliasOf(const Bytes& chosenAlias, const char* extension);
// The chosen file resolved, from the request's choice or else its name;
// raises what resolving raises.
ChosenFile chosenFileOf(const ChosenFile& chosen, const Bytes& fileName);

// The DOS path of the file an existing log was made for ("" when it cannot
// be read or names none): its first line names the file it lists.
Bytes dosPathNamedByLog(const DerivedTarget& log);

// The names of a file's backup and log in a directory of backups: its full
// host name and ".bak" or ".log", so that notes.txt and notes.md keep theirs.
Bytes hostBackupNameOf(const Bytes& chosenHostName);
Bytes hostLogNameOf(const Bytes& chosenHostName);
// The backup that a record of an unfinished change names in a directory of
// backups, looked up as hostTargetIn does: the one of the chosen file's
// name in the record's directory, whatever name the record gives (it does
// not exist when no directory can be taken from it, or one on the way is a
// link).
DerivedTarget recordedBackupOf(const std::string& backupPath, const Bytes& chosenHostName);

}  // namespace swaptex
