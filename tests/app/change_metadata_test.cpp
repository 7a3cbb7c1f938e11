// What a change does to the owner, permissions and attributes of the file,
// its backup and its log, as the engine runs it for either front end.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "engine/change.h"
#include "platform/disk/disk.h"
#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr const char* kAclName = "system.posix_acl_access";

// The kernel's binary form of a POSIX ACL.
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint16_t kRead = 4, kWrite = 2;
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = kNoId;
};

std::string aclValue(std::initializer_list<AclEntry> entries) {
  std::string value;
  const auto put = [&value](std::uint32_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((number >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return value;
}

std::optional<std::string> attributeOf(const std::string& path, const char* name) {
  const ssize_t size = lgetxattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
  if (lgetxattr(path.c_str(), name, value.data(), value.size()) != size) return std::nullopt;
  return value;
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

mode_t modeOf(const std::string& path) {
  return statusOf(path).st_mode & 07777;
}

// Modes compare as people read them.
std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
  return text;
}

bool isRoot() {
  return geteuid() == 0;
}

// The umask for one scope.
struct UmaskSet {
  explicit UmaskSet(mode_t mask) : old(umask(mask)) {}
  ~UmaskSet() { umask(old); }
  mode_t old;
};

// The change of abc to xyz in C:\OPEN\<name>.TXT as the command line
// makes it: the file chosen first, then the run.
ChangeResult changeFile(const std::string& name) {
  ChangeRequest request;
  request.fileName = "C:\\OPEN\\";
  for (const char c : name)
    request.fileName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  request.fileName += ".TXT";
  request.chosen = chooseFile(request.fileName);
  request.findText = "abc";
  request.replaceText = "xyz";
  request.folding = CaseFolding::Cp437;
  return runChange(request, {});
}

// Drive C: is a fresh directory; each file lies in C:\OPEN.
class ChangeMetadataTest : public testing::DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    makeDir("open");
  }

  std::string host(const std::string& name) const { return hostPath("open/" + name); }

  // "an abc here" in C:\OPEN\<name>.TXT with exactly that mode.
  std::string putFile(const std::string& name, mode_t mode) const {
    writeFile("open/" + name + ".txt", "an abc here");
    const std::string path = host(name + ".txt");
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
    EXPECT_EQ(octal(modeOf(path)), octal(mode)) << path;
    return path;
  }
};

// The exit status of a child that runs the change as nobody: 0 when it
// changed the one occurrence, else where it stopped.
int changeAsNobody(const std::string& name) {
  const pid_t child = fork();
  if (child == 0) {
    // The group first: without root, the group can no longer be given up.
    if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(10);
    if (geteuid() != kNobody) _exit(11);
    try {
      const ChangeResult result = changeFile(name);
      if (!result.failure.empty()) _exit(12);
      _exit(result.changeCount == 1 ? 0 : 13);
    } catch (...) {
      _exit(14);
    }
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(ChangeMetadataTest, AWriteByAnotherUserClearsSetuidAndSetgidAsTheHostsWriteWould) {
  if (!isRoot()) GTEST_SKIP() << "needs root to act as another user";
  // nobody must reach C:\OPEN and make the backup and log in it.
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chmod(hostPath("open").c_str(), 0777), 0);
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;  // nobody writes through the others' bits or as a member
    mode_t after;
  };
  const Case cases[] = {
      {"setuid", 04777, 0, 0777},
      {"setgid", 02775, kNogroup, 0775},
      {"both", 06777, 0, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = putFile(c.name, c.mode);
    ASSERT_EQ(chown(path.c_str(), 0, c.group), 0);
    // chown as root may clear the bits: set them again.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    ASSERT_EQ(octal(modeOf(path)), octal(c.mode));

    EXPECT_EQ(changeAsNobody(c.name), 0);
    EXPECT_EQ(readFile("open/" + std::string(c.name) + ".txt"), "an xyz here");
    EXPECT_EQ(octal(modeOf(path)), octal(c.after));
    // Nor has the backup nobody made them.
    EXPECT_EQ(modeOf(host(std::string(c.name) + ".bak")) & 07000, 0u);
    EXPECT_EQ(statusOf(path).st_uid, 0u);
  }
}

TEST_F(ChangeMetadataTest, TheBackupKeepsTheOwnerTheAclAndTheAttributesOfTheFile) {
  if (!isRoot()) GTEST_SKIP() << "only root can give a file away";
  constexpr uid_t kOwner = 1234;
  constexpr gid_t kGroup = 1234;
  constexpr std::uint32_t kNamedUser = 4321;
  const std::string path = putFile("shared", 0644);
  ASSERT_EQ(chown(path.c_str(), kOwner, kGroup), 0);
  // The named user may read and write, through a mask wider than the
  // group's own read.
  const std::string acl = aclValue({{kUserObj, kRead | kWrite},
                                    {kUser, kRead | kWrite, kNamedUser},
                                    {kGroupObj, kRead},
                                    {kMask, kRead | kWrite},
                                    {kOther, kRead}});
  ASSERT_EQ(lsetxattr(path.c_str(), kAclName, acl.data(), acl.size(), 0), 0);
  ASSERT_EQ(lsetxattr(path.c_str(), "user.origin", "scanner", 7, 0), 0);
  ASSERT_EQ(octal(modeOf(path)), "0664");

  const ChangeResult result = changeFile("shared");
  ASSERT_TRUE(result.failure.empty()) << oneLineOf(result.failure);
  EXPECT_EQ(readFile("open/shared.txt"), "an xyz here");
  EXPECT_EQ(readFile("open/shared.bak"), "an abc here");

  const std::string backup = host("shared.bak");
  EXPECT_EQ(statusOf(backup).st_uid, kOwner);
  EXPECT_EQ(statusOf(backup).st_gid, kGroup);
  EXPECT_EQ(attributeOf(backup, kAclName), acl);
  EXPECT_EQ(attributeOf(backup, kAclName), attributeOf(path, kAclName));
  EXPECT_EQ(attributeOf(backup, "user.origin"), std::string("scanner"));
  EXPECT_EQ(octal(modeOf(backup)), "0664");
  // The log holds the file's old text: it is the owner's as well.
  const std::string log = host("shared.log");
  EXPECT_EQ(statusOf(log).st_uid, kOwner);
  EXPECT_EQ(statusOf(log).st_gid, kGroup);
  EXPECT_EQ(attributeOf(log, "user.origin"), std::string("scanner"));
}

TEST_F(ChangeMetadataTest, TheBackupHasTheFilesPermissionBitsWithoutSpecialOnes) {
  struct Case {
    mode_t mode;
    mode_t umask;
    mode_t backup;
  };
  const Case cases[] = {
      {0755, 022, 0755},
      {04755, 022, 0755},
      {0640, 022, 0640},
      {02750, 022, 0750},
      {01777, 022, 0777},
      // The backup is the file's copy, not a new file: the umask leaves it be.
      {0664, 077, 0664},
  };
  int made = 0;
  for (const Case& c : cases) {
    const std::string name = "mode" + std::to_string(made++);
    SCOPED_TRACE(name);
    putFile(name, c.mode);
    {
      const UmaskSet mask(c.umask);
      const ChangeResult result = changeFile(name);
      ASSERT_TRUE(result.failure.empty()) << oneLineOf(result.failure);
    }
    EXPECT_EQ(readFile("open/" + name + ".bak"), "an abc here");
    EXPECT_EQ(octal(modeOf(host(name + ".bak"))), octal(c.backup)) << "file " << octal(c.mode);
  }
}

TEST_F(ChangeMetadataTest, TheLogNeverLetsInMoreThanTheFile) {
  struct Case {
    mode_t mode;
    mode_t umask;
    mode_t log;
  };
  const Case cases[] = {
      {0640, 022, 0640},
      {0600, 022, 0600},
      {0644, 022, 0644},
      // A new file's bits within the file's: never executable, never past the umask.
      {0755, 022, 0644},
      {0666, 077, 0600},
      {04755, 0, 0644},
  };
  int made = 0;
  for (const Case& c : cases) {
    const std::string name = "log" + std::to_string(made++);
    SCOPED_TRACE(name);
    putFile(name, c.mode);
    {
      const UmaskSet mask(c.umask);
      const ChangeResult result = changeFile(name);
      ASSERT_TRUE(result.failure.empty()) << oneLineOf(result.failure);
    }
    const mode_t log = modeOf(host(name + ".log"));
    EXPECT_EQ(octal(log & ~(c.mode & 0777)), "00") << "wider than the file " << octal(c.mode);
    EXPECT_EQ(octal(log), octal(c.log)) << "file " << octal(c.mode);
  }
}

}  // namespace
}  // namespace swaptex
