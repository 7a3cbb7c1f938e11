// The record beside a file that a change of it is under way: a small
// hidden file named after the file's host name, so that a change killed
// half-way is known to the next run. It names the backup made for the
// change, so that a backup moved back over the file is known too.
//
// On the disk it is ".swaptex-unfinished-" and a hash of the file's host
// name, holding "A change of this file did not finish:", the file's host
// name, then "backup DEV INO" and "backup-path PATH" where they are known,
// each on a line of its own: records left by older runs are read the same.
#pragma once

#include <string>

#include "platform/disk/disk.h"

namespace swaptex {

struct ChangeRecord {
  std::string hostPath;  // for messages: it is reached by name in directory
  DirectoryHold directory;
  std::string name;
  std::string text;  // its first lines: which file it is of
  FileIdentity backup;
  // The backup's host path where it is not beside the file (a directory of
  // backups), so that a run without that directory still finds it.
  std::string backupPath;
};
// The record of an open file (whether or not it is there), in the file's
// directory as held (held from the file when none is given).
ChangeRecord changeRecordOf(int file, DirectoryHold directory = nullptr);
// What is at a record's name.
struct RecordFound {
  bool present = false;
  // Made by neither the running user nor the file's owner (or unreadable).
  bool foreign = false;
  // Not a plain file that can be read (a link, a directory, a device).
  bool unreadable = false;
  unsigned owner = 0;
  FileIdentity backup;     // as recorded; 0 where it names none
  std::string backupPath;  // as recorded; "" where it names none
};
RecordFound findChangeRecord(const ChangeRecord& record, unsigned fileOwner);
bool changeRecorded(const ChangeRecord& record);
// On the disk when it returns, its directory too; created exclusively, so
// that it never writes through a link or a file planted at its name.
void writeChangeRecord(const ChangeRecord& record);
// Gone, on the disk too, when it returns; nothing to do when it is not there.
void removeChangeRecord(const ChangeRecord& record);

}  // namespace swaptex
