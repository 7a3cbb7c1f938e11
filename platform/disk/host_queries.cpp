#include "platform/disk/host_queries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/backend.h"
#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

int coprocessorType() {
  return 3;
}

bool underDesqview() {
  return false;
}

bool underWindows(const std::string& versionFile) {
  std::ifstream in(versionFile, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string upper = upperAscii(text);
  return upper.find("MICROSOFT") != std::string::npos || upper.find("WSL") != std::string::npos;
}

int runCommandInterpreter() {
  const char* shellVariable = std::getenv("SHELL");
  const std::string shell =
      shellVariable != nullptr && *shellVariable != '\0' ? shellVariable : "/bin/sh";
  // The DOS current directory may be set apart from the process's own (as
  // tests do); the shell starts in it and the process comes back after.
  const std::string directory = currentHostDirectory();
  const int previous = hostCalls().open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  const bool moved = hostCalls().chdir(directory.c_str()) == 0;
  const int status = backend().runChild({shell});
  if (moved && previous >= 0 && hostCalls().fchdir(previous) != 0) {
    // The old directory is gone; staying in the shell's start is all that is left.
  }
  if (previous >= 0) hostCalls().close(previous);
  return status;
}

}  // namespace swaptex
