#include "ui/machine.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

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
// Where the help files are installed as seen from the installed program's
// directory, so that a tree installed under another prefix, or moved, finds
// its own.
#if defined(SWAPTEX_HELP_FROM_PROGRAM)
constexpr char kHelpFromProgram[] = SWAPTEX_HELP_FROM_PROGRAM;
#else
constexpr char kHelpFromProgram[] = "../share/swaptex";
#endif

std::string executableHostPath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string programHostPath() {
  return programHostOverride.empty() ? executableHostPath() : programHostOverride;
}

// The DOS path of a host directory, ending in "\", when it holds help files;
// else "".
Bytes helpFilesIn(const std::filesystem::path& hostDirectory) {
  if (hostDirectory.empty()) return {};
  try {
    Bytes directory = dosPathOfHost(hostDirectory.lexically_normal().string());
    if (directory.back() != '\\') directory += '\\';
    if (!findFirst(directory + "*.HLP", 0).empty()) return directory;
  } catch (const DosError&) {
    // Outside drive C: or gone: no help there.
  }
  return {};
}

}  // namespace

int insertToggleOn() {
  return (shiftState() & 0x80) != 0 ? 1 : 0;
}

Bytes programPath() {
  try {
    return dosPathOfHost(programHostPath());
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
  const std::string host = programHostPath();
  if (!host.empty()) {
    const Bytes relative =
        helpFilesIn(std::filesystem::path(host).parent_path() / kHelpFromProgram);
    if (!relative.empty()) return relative;
  }
  const Bytes configured =
      helpFilesIn(installedHelpOverride.empty() ? std::filesystem::path(kInstalledHelp)
                                                : std::filesystem::path(installedHelpOverride));
  return configured.empty() ? besideProgram : configured;
}

void setInstalledHelpHostDirectory(const std::string& hostPath) {
  installedHelpOverride = hostPath;
}

}  // namespace swaptex
