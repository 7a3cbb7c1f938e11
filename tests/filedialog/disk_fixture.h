// A fresh directory tree for each test, mapped as drive C:.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "filedialog/directory_lists.h"
#include "platform/disk.h"
#include "tests/support/machine.h"

namespace swaptex::testing {

// The tree belongs to one test: SetUp makes it and TearDown deletes it. A derived SetUp must call
// this one first, because root is empty until then.
class DiskFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    freshMachine();
    resetDiskState();
    resetDirectoryQueries();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "swaptex-filedialog-XXXXXX").string();
    // mkdtemp writes its unique letters over the six X's, so pattern holds the real path only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    diskState().rootHost = root.string();
  }

  void TearDown() override {
    resetDiskState();
    resetDirectoryQueries();
    std::error_code ignored;
    // This overload reports failure through the error code, so a tree that cannot be removed does
    // not fail the test.
    std::filesystem::remove_all(root, ignored);
  }

  // Paths are relative to the root, with "/" between the parts.
  void makeDir(const std::string& path) { std::filesystem::create_directories(root / path); }
  void makeFile(const std::string& path, const std::string& content = "x") {
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary) << content;
  }
  void setCurrent(const std::string& path) {
    // Nothing is created here; the test has to make the directory itself.
    diskState().currentHostOverride = (root / path).string();
  }

  std::filesystem::path root;
};

}  // namespace swaptex::testing
