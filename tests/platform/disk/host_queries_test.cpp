/*
 * Checks two questions put to the host: whether a kernel version text denotes Windows, and how the
 * command interpreter is started. The first reads sample texts from a scratch file. The second
 * runs against a scripted backend that records each child's arguments and directory, so the
 * backend must be installed before the disk state is set up.
 */
#include "platform/disk/host_queries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/disk/disk.h"
#include "tests/support/disk_state.h"
#include "tests/support/scripted_backend.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

TEST(HostQueriesTest, WindowsIsRecognisedByItsKernelVersion) {
  // The process id keeps test processes running side by side off each other's file.
  const fs::path file = fs::temp_directory_path() / ("swaptex-version-" + std::to_string(getpid()));
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Linux version 5.15.90.1-microsoft-standard-WSL2 (oe-user@oe-host)", true},
      {"Linux version 4.4.0-19041-Microsoft (Microsoft@Microsoft.com)", true},
      {"Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org) (gcc-12)", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    // The unnamed stream closes at the end of this statement, so the text is on file before it is
    // read; each opening also truncates the previous case.
    std::ofstream(file) << text;
    EXPECT_EQ(underWindows(file.string()), expected) << text;
  }
  fs::remove(file);
  EXPECT_FALSE(underWindows(file.string()));  // no such file
}

TEST(HostQueriesTest, TheShellRunsInTheCurrentDirectory) {
  auto owned = std::make_unique<ScriptedBackend>();
  // Taken before the move empties the pointer, to reach the backend once it is installed.
  ScriptedBackend& machine = *owned;
  installBackend(std::move(owned));
  testing::resetDiskState();
  const std::string before = fs::current_path().string();
  const std::string elsewhere = fs::canonical(fs::temp_directory_path()).string();
  testing::setDriveRoot("/");
  testing::setCurrentHostDirectory(elsewhere);
  const char* savedShell = std::getenv("SHELL");
  // Copied because later changes to the environment may invalidate what getenv returned; the
  // pointer itself is afterwards only compared with null.
  const std::string shell = savedShell != nullptr ? savedShell : "";

  setenv("SHELL", "/usr/bin/fancy-shell", 1);
  machine.childExitStatus = 3;
  EXPECT_EQ(runCommandInterpreter(), 3);
  EXPECT_EQ(machine.childrenRun.back(), std::vector<std::string>{"/usr/bin/fancy-shell"});
  EXPECT_EQ(machine.childDirectories.back(), elsewhere);
  // Only the child is placed elsewhere; the test process stays where it was.
  EXPECT_EQ(fs::current_path().string(), before);

  setenv("SHELL", "", 1);
  runCommandInterpreter();
  EXPECT_EQ(machine.childrenRun.back(), std::vector<std::string>{"/bin/sh"});
  unsetenv("SHELL");
  runCommandInterpreter();
  EXPECT_EQ(machine.childrenRun.back(), std::vector<std::string>{"/bin/sh"});
  EXPECT_EQ(machine.childDirectories, std::vector<std::string>(3, elsewhere));

  // If SHELL was not set at the start, the unsetenv above has already restored that.
  if (savedShell != nullptr) setenv("SHELL", shell.c_str(), 1);
  testing::resetDiskState();
  removeBackend();
}

}  // namespace
}  // namespace swaptex
