// Files a test plants as a run's own backup or log: marked as the program
// marks those it makes, so that a run takes them for what they stand for.
#pragma once

#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "engine/derived_files.h"
#include "platform/disk/disk.h"

namespace swaptex::testing {

// Marks the file at derivedHostPath (under drive C:) as the backup or the
// log of the file at fileHostPath, as it is now.
inline void markAsDerived(const std::string& derivedHostPath, const std::string& fileHostPath,
                          DerivedRole role = DerivedRole::Backup) {
  struct stat info {};
  if (::stat(fileHostPath.c_str(), &info) != 0) throw std::runtime_error("no " + fileHostPath);
  const ChosenFile chosen{fileHostPath, {info.st_dev, info.st_ino}, false};
  const int file = openFile(dosPathOfHost(derivedHostPath));
  const bool kept = markFile(file, markTextOf(role, chosen));
  closeFile(file);
  // Such a planted file would prove nothing: the test needs marks.
  if (!kept) throw std::runtime_error("the file system of " + derivedHostPath + " keeps no marks");
}

}  // namespace swaptex::testing
