/*
 * Passes calls straight through to the object that diskState() returns and keeps nothing of its
 * own, so tests and layer work on the same state.
 */
#include "tests/support/disk_state.h"

#include "platform/disk/disk_internal.h"

namespace swaptex::testing {

void resetDiskState() {
  // The qualifier matters: the bare name would find this function first and call itself without
  // end.
  swaptex::resetDiskState();
}

void setDriveRoot(const std::string& hostDirectory) {
  diskState().rootHost = hostDirectory;
}

void setCurrentHostDirectory(const std::string& hostDirectory) {
  diskState().currentHostOverride = hostDirectory;
}

std::size_t openFileCount() {
  return diskState().files.size();
}

std::size_t directoryReads() {
  return diskState().directories.reads;
}

std::size_t aliasComputations() {
  return diskState().directories.aliasComputations;
}

std::size_t keptDirectoryCount() {
  return diskState().directories.entries.size();
}

std::size_t mostKeptDirectories() {
  return kCachedDirectories;
}

bool directoryWatcherMade() {
  // A negative watcher descriptor means none is open.
  return diskState().directories.watcher >= 0;
}

}  // namespace swaptex::testing
