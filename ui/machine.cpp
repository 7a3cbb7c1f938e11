#include "ui/machine.h"

#include <unistd.h>

#include <climits>

#include "platform/disk/disk.h"
#include "platform/keyboard.h"

namespace swaptex {

namespace {

std::string programHostOverride;

std::string executableHostPath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

int insertToggleOn() {
  return (shiftState() & 0x80) != 0 ? 1 : 0;
}

Bytes programPath() {
  const std::string host = programHostOverride.empty() ? executableHostPath() : programHostOverride;
  try {
    return dosPathOfHost(host);
  } catch (const DosError&) {
    // A program outside drive C: has no DOS path; its help files are then
    // simply not found.
    return {};
  }
}

void setProgramHostPath(const std::string& hostPath) {
  programHostOverride = hostPath;
}

}  // namespace swaptex
