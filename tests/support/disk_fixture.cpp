/*
 * Gives a test a real directory on the host, points the disk layer's drive C: at it, and undoes
 * both afterwards. SetUp leaves the canonical path in root, and the helpers resolve their relative
 * arguments against it, so they need SetUp to have run. At either end the disk state is reset
 * before the hooks change.
 */
#include "tests/support/disk_fixture.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"

namespace swaptex::testing {

namespace fs = std::filesystem;

void DiskFixture::SetUp() {
  resetDiskState();
  installDiskHooks();
  std::string pattern = "/tmp/swaptex-test-XXXXXX";
  // mkdtemp replaces the X's in place, so from here on pattern holds the directory's real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  root = fs::canonical(pattern).string();
  setDriveRoot(root);
  setCurrentHostDirectory(root);
}

void DiskFixture::TearDown() {
  resetDiskState();
  removeDiskHooks();
  // root stays empty when SetUp threw before naming a directory; then there is no tree to remove.
  if (root.empty()) return;
  std::error_code ignored;
  fs::remove_all(root, ignored);
  root.clear();
}

std::string DiskFixture::hostPath(const std::string& relative) const {
  return relative.empty() ? root : root + "/" + relative;
}

void DiskFixture::makeDir(const std::string& relative) const {
  fs::create_directories(hostPath(relative));
}

void DiskFixture::writeFile(const std::string& relative, const std::string& bytes) const {
  const fs::path path = hostPath(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Flushing first brings out errors of bytes still buffered, such as a full disk.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string DiskFixture::readFile(const std::string& relative) const {
  std::ifstream in(hostPath(relative), std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DiskFixture::setCurrent(const std::string& relative) const {
  setCurrentHostDirectory(hostPath(relative));
}

void DiskFixture::freshDiskState() const {
  resetDiskState();
  setDriveRoot(root);
  setCurrentHostDirectory(root);
}

}  // namespace swaptex::testing
