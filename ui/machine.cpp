#include "ui/machine.h"

#include <unistd.h>

#include <climits>

#include "platform/disk/disk.h"
#include "platform/keyboard.h"

namespace swaptex {

namespace {

std::string programHostOverride;
std::string installedHelpOverride;

#if defined(SWAPTEX_HELP_DIR)
constexpr char kInstalledHelp[] = SWAPTEX_HELP_DIR;
#else
constexpr char kInstalledHelp[] = "";
#endif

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

Bytes helpDirectory() {
  const Bytes program = programPath();
  const Bytes besideProgram = program.substr(0, program.find_last_of('\\') + 1);
  if (!besideProgram.empty() && !findFirst(besideProgram + "*.HLP", 0).empty()) {
    return besideProgram;
  }
  const std::string installed =
      installedHelpOverride.empty() ? std::string(kInstalledHelp) : installedHelpOverride;
  if (installed.empty()) return besideProgram;
  try {
    Bytes directory = dosPathOfHost(installed);
    if (directory.back() != '\\') directory += '\\';
    return directory;
  } catch (const DosError&) {
    return besideProgram;
  }
}

void setInstalledHelpHostDirectory(const std::string& hostPath) {
  installedHelpOverride = hostPath;
}

}  // namespace swaptex
