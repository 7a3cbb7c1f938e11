// A fresh directory tree for each test, mapped as drive C: and the DOS
// current directory, and removed with everything in it at the end; the
// disk hooks (disk_hooks.h) in place, all off, for the test alone.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace swaptex::testing {

class DiskFixture : public ::testing::Test {
 protected:
  // A new directory under /tmp becomes C:\ with a clean disk state and
  // fresh hooks.
  void SetUp() override;
  // Closes every file, forgets the disk settings, takes the hooks away and
  // removes the tree.
  void TearDown() override;

  // Paths are relative to the root, with "/" between the parts; "" is the root.
  std::string hostPath(const std::string& relative) const;
  void makeDir(const std::string& relative) const;
  // Missing directories on the way are made too.
  void writeFile(const std::string& relative, const std::string& bytes = "") const;
  std::string readFile(const std::string& relative) const;
  void setCurrent(const std::string& relative) const;
  // A clean disk state again, as a new run would find it (no file open, no
  // directory kept), with the root as drive C: and the current directory.
  void freshDiskState() const;

  std::string root;  // canonical, so that it compares with the disk's host paths
};

}  // namespace swaptex::testing
