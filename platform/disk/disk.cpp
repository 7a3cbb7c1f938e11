/*
 * Holds the one state that the disk code shares, made on first use, and puts it back to its
 * defaults.
 */
#include "platform/disk/disk.h"

#include "platform/disk/disk_internal.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

DiskState& diskState() {
  static DiskState state;
  return state;
}

void resetDiskState() {
  DiskState& state = diskState();
  endDeferredFlushes();
  for (auto& [number, file] : state.files) {
    unmapWindow(file);
    hostCalls().close(file.fd);
  }
  if (state.directories.watcher >= 0) hostCalls().close(state.directories.watcher);
  // This forgets the descriptor numbers, so the closes must come before it.
  state = DiskState{};
}

}  // namespace swaptex
