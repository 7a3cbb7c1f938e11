// A file's backup and log: where they are, and whether what lies at their
// names is this program's own for this file. Both the change and the
// restore go by this one check.
//
// Whose a backup or a log is, is told by the file itself: each carries a
// mark (disk.h, markFile), put on it before it gets its name, that says
// what it is (a backup or a log) and names the file it was made for: that
// file's host path, device and inode. A mark names a file when the path is
// the file's own, or when the file has the same name and the same device
// and inode (its directory was renamed); a file found at the path a mark
// names is that file, never a backup (a backup moved back over its file).
// The mark stays with its file through a move, a hard link and a copy that
// keeps extended attributes; a moved or copied backup is still the named
// file's, but only the names derived from a file are ever looked at. Where
// the file system keeps no marks, the log's heading is the proof: the log
// whose first line names the file, and the backup beside such a log.
#pragma once

#include <string>

#include "engine/change.h"
#include "platform/disk/disk.h"

namespace swaptex {

enum class DerivedRole { Backup, Log };

// The mark a derived file of the chosen file gets, as text.
std::string markTextOf(DerivedRole role, const ChosenFile& chosen);
// What a mark's text says; valid false for what is no mark of ours.
struct MarkOwner {
  bool valid = false;
  DerivedRole role = DerivedRole::Backup;
  FileIdentity identity;
  std::string hostPath;
};
MarkOwner ownerOfMark(const std::string& text);

// Marks a new derived file (open, before it has its name) as the chosen
// file's; where the file system keeps no marks the log's heading serves.
// Raises what the host raises.
void markDerivedFile(int file, DerivedRole role, const ChosenFile& chosen);

// What the check is for: a change replaces what is at both names; a
// restore only reads the backup.
enum class DerivedUse { Change, Restore };

struct DerivedFilesQuery {
  Bytes fileName;               // the DOS path the user gave
  ChosenFile chosen;            // host path and identity of the file, as opened
  int dataFile = 0;             // the file, open
  Bytes chosenAlias;            // its DOS name
  Bytes chosenHostName;         // its host name
  std::string backupDirectory;  // a directory of backups, or "" for beside the file
  DirectoryHold fileDirectory;  // the file's directory, held
  DerivedUse use = DerivedUse::Change;
  // The front end has a directory of backups to offer (the command line).
  bool backupDirOffered = false;
};

// The query for an open file named fileName (its alias, host name and
// identity taken from it and its name).
DerivedFilesQuery derivedFilesQueryOf(const Bytes& fileName, const ChosenFile& chosen, int dataFile,
                                      const DirectoryHold& fileDirectory,
                                      const std::string& backupDirectory, DerivedUse use);

// The two targets, each resolved once, with the identity of what is there
// (DerivedTarget::checked) when it is proven this file's; or a refusal:
// which target it concerns, and the reason as message lines. Each target
// holds its directory: the directory of backups, entered without links,
// from here on (none while it does not exist yet), or the file's own.
struct DerivedFiles {
  DerivedTarget backup;
  DerivedTarget log;
  bool refused = false;
  DerivedRole refusedRole = DerivedRole::Backup;
  // What the refusal says first in place of the caller's own words ("" for
  // those), and why.
  Bytes heading;
  Message reason;
  DiskError failure;
};
DerivedFiles findDerivedFiles(const DerivedFilesQuery& query);

}  // namespace swaptex
