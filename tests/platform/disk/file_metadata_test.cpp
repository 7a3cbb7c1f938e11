#include "platform/disk/file_metadata.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr const char* kAclName = "system.posix_acl_access";

// The kernel's binary form of a POSIX ACL.
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
// Fills the id field of entries that name no particular user or group, such as owner, mask and
// others.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint16_t kRead = 4, kWrite = 2;
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id = kNoId;
};

// Serialises a 4-byte version, 2, and then 8 bytes per entry, with no padding; the five entries of
// aclDenying give 4 + 5 * 8 = 44 bytes. The kernel rejects entries out of tag order, so callers
// list owner, named user, group, mask, others.
std::string aclValue(std::initializer_list<AclEntry> entries) {
  std::string value;
  // Emits the low byte first, whatever the host's byte order: a permission of 6 in two bytes
  // becomes 06 00.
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

// rw for owner and group, r for others, and nothing for one named user:
// the plain bits (0664) would let that user read.
std::string aclDenying(uid_t user, std::uint16_t mask) {
  // The mask is a parameter because changing the mode of a file with an ACL rewrites the mask
  // entry and leaves the group entry alone. A narrowed copy therefore differs from its original in
  // this one field.
  return aclValue({{kUserObj, kRead | kWrite},
                   {kUser, 0, user},
                   {kGroupObj, kRead | kWrite},
                   {kMask, mask},
                   {kOther, kRead}});
}

// Asks for the size first, then reads exactly that much. An absent attribute and a failed read
// both give nullopt, while a present but empty value gives an empty string.
std::optional<std::string> attributeOf(int fd, const char* name) {
  const ssize_t size = fgetxattr(fd, name, nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
  if (fgetxattr(fd, name, value.data(), value.size()) != size) return std::nullopt;
  return value;
}

// A failed ASSERT here returns from this helper alone; the calling test is marked failed but runs
// on.
void setAttribute(int fd, const char* name, const std::string& value) {
  ASSERT_EQ(fsetxattr(fd, name, value.data(), value.size(), 0), 0) << name;
}

// Keeps the setuid, setgid and sticky bits too, so a test can see whether they were dropped.
mode_t modeOf(int fd) {
  struct stat status {};
  fstat(fd, &status);
  return status.st_mode & 07777;
}

struct stat statusOf(int fd) {
  struct stat status {};
  fstat(fd, &status);
  return status;
}

class FileMetadataTest : public testing::DiskFixture {
 protected:
  // Descriptors are closed before the base fixture tears down.
  void TearDown() override {
    for (int fd : fds) close(fd);
    DiskFixture::TearDown();
  }

  // A new file of that mode whatever the umask, open for reading and writing.
  int makeFile(const std::string& name, mode_t mode = 0600) {
    // O_EXCL makes a reused name fail, hence the counters in the tests' file names. The umask can
    // affect the mode given here, but not the later fchmod.
    const int fd = open(hostPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << name;
    if (fd >= 0) {
      fds.push_back(fd);
      EXPECT_EQ(fchmod(fd, mode), 0) << name;
    }
    return fd;
  }

  // Owns what is pushed here until TearDown; a test must not close these itself.
  std::vector<int> fds;
};

bool isRoot() {
  return geteuid() == 0;
}

TEST_F(FileMetadataTest, PermissionBitsAreTheOriginalsWithinTheMaskWithoutSpecialBits) {
  const mode_t modes[] = {0644, 0640, 0600, 0755, 04755, 02755, 01777, 0777};
  const mode_t masks[] = {0777, 0644};
  int made = 0;
  for (mode_t mask : masks) {
    for (mode_t mode : modes) {
      const int from = makeFile("original" + std::to_string(made), mode);
      const int to = makeFile("copy" + std::to_string(made++));
      // Confirms that the special bits really were set on the original, or their absence from the
      // copy would prove nothing.
      ASSERT_EQ(modeOf(from), mode) << std::oct << mode;
      const MetadataCopy copied = copyFileMetadata(from, to, mask);
      // For example, 04755 with mask 0644 gives 0644, and 01777 with mask 0777 gives 0777.
      EXPECT_EQ(modeOf(to), mode & 0777 & mask) << std::oct << mode << " mask " << mask;
      EXPECT_TRUE(copied.owner && copied.group && copied.attributes) << std::oct << mode;
    }
  }
}

TEST_F(FileMetadataTest, OwnerAndGroupAreCopiedAsRoot) {
  if (!isRoot()) GTEST_SKIP() << "only root can give a file away";
  const int from = makeFile("original", 0640);
  ASSERT_EQ(fchown(from, kNobody, kNogroup), 0);
  const int to = makeFile("copy");
  const MetadataCopy copied = copyFileMetadata(from, to, 0777);
  EXPECT_TRUE(copied.owner && copied.group && copied.attributes);
  EXPECT_EQ(statusOf(to).st_uid, kNobody);
  EXPECT_EQ(statusOf(to).st_gid, kNogroup);
  EXPECT_EQ(modeOf(to), 0640u);
}

TEST_F(FileMetadataTest, ExtendedAttributesAndTheAclAreCopied) {
  // Larger than any small fixed buffer, both the list of names and a value.
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("user.swaptex-attribute-" + std::to_string(i));
  const std::string bigValue(1500, 'v');
  struct Case {
    mode_t mask;
    mode_t mode;
    std::uint16_t aclMask;  // of the copy: the ACL's mask is its group bits
  };
  // With mask 0644, the original's 0664 becomes 0644; the group digit falls from 6 to 4, so the
  // copy's ACL mask must be read alone.
  const Case cases[] = {{0777, 0664, kRead | kWrite}, {0644, 0644, kRead}};
  int made = 0;
  for (const Case& c : cases) {
    const int from = makeFile("original" + std::to_string(made), 0664);
    const int to = makeFile("copy" + std::to_string(made++));
    for (std::size_t i = 0; i < names.size(); ++i) {
      setAttribute(from, names[i].c_str(), i == 0 ? bigValue : std::to_string(i));
    }
    // The trusted namespace is open to privileged processes only.
    if (isRoot()) setAttribute(from, "trusted.swaptex", "t");
    setAttribute(from, kAclName, aclDenying(kNobody, kRead | kWrite));
    // Setting an ACL puts its mask into the group bits; a read and write mask leaves them at 6.
    ASSERT_EQ(modeOf(from), 0664u);

    const MetadataCopy copied = copyFileMetadata(from, to, c.mask);
    EXPECT_TRUE(copied.attributes) << std::oct << c.mask;
    for (const std::string& name : names) {
      EXPECT_EQ(attributeOf(to, name.c_str()), attributeOf(from, name.c_str())) << name;
    }
    if (isRoot()) {
      EXPECT_EQ(attributeOf(to, "trusted.swaptex"), "t");
    }
    EXPECT_EQ(attributeOf(to, kAclName), aclDenying(kNobody, c.aclMask)) << std::oct << c.mask;
    EXPECT_EQ(modeOf(to), c.mode) << std::oct << c.mask;
  }
}

TEST_F(FileMetadataTest, AFileCapabilityIsNotCopied) {
  if (!isRoot()) GTEST_SKIP() << "only root can give a file capabilities";
  // Revision 2: magic, then permitted and inheritable sets of two words each;
  // bit 13 of the first permitted word is CAP_NET_RAW.
  std::string capability(20, '\0');
  // Words are little-endian: byte 3 is the top byte of the magic, and 0x20 in byte 5 is 0x2000 in
  // the first permitted word, which is bit 13.
  capability[3] = 0x02;
  capability[5] = 0x20;
  const int from = makeFile("original", 0755);
  setAttribute(from, "security.capability", capability);
  setAttribute(from, "user.kept", "k");
  const int to = makeFile("copy");
  copyFileMetadata(from, to, 0777);
  EXPECT_EQ(attributeOf(to, "security.capability"), std::nullopt);
  // Shows that attributes were being copied at all, so the missing capability was left out on its
  // own.
  EXPECT_EQ(attributeOf(to, "user.kept"), "k");
  EXPECT_EQ(modeOf(to), 0755u);
}

// A mark says whose a backup or a log is: the copy is not that file, and a
// file with one (a backup moved back over its file) passes none on.
TEST_F(FileMetadataTest, AMarkIsNotCopied) {
  const int from = makeFile("original");
  setAttribute(from, "user.swaptex.of", "swaptex backup of\n1 2\n/elsewhere/notes.txt");
  setAttribute(from, "user.kept", "k");
  const int to = makeFile("copy");
  EXPECT_TRUE(copyFileMetadata(from, to, 0777).attributes);
  EXPECT_EQ(attributeOf(to, "user.swaptex.of"), std::nullopt);
  EXPECT_EQ(attributeOf(to, "user.kept"), "k");
}

TEST_F(FileMetadataTest, AnAclTheCopyInheritedIsRemovedWhenTheOriginalHasNone) {
  makeDir("shared");
  const int directory = open(hostPath("shared").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  fds.push_back(directory);
  // Every new file in it would let nobody read and write, through the mask.
  setAttribute(directory, "system.posix_acl_default",
               aclValue({{kUserObj, kRead | kWrite},
                         {kUser, kRead | kWrite, kNobody},
                         {kGroupObj, kRead},
                         {kMask, kRead | kWrite},
                         {kOther, 0}}));
  const int from = makeFile("original", 0640);
  const int to = makeFile("shared/copy");
  // Without an inherited ACL, the check after the copy would pass for nothing.
  ASSERT_NE(attributeOf(to, kAclName), std::nullopt);

  const MetadataCopy copied = copyFileMetadata(from, to, 0777);
  EXPECT_TRUE(copied.attributes);
  // The mode alone would not reveal a leftover ACL: at 0640 its mask would be read, letting the
  // named user in while the bits looked right.
  EXPECT_EQ(attributeOf(to, kAclName), std::nullopt);
  EXPECT_EQ(modeOf(to), 0640u);
}

TEST_F(FileMetadataTest, ACopyThatCannotTakeTheAclKeepsOnlyItsOwnersBits) {
  // A pipe takes no extended attributes, as a filesystem without them.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  fds.push_back(ends[0]);
  fds.push_back(ends[1]);
  const int from = makeFile("original", 0664);
  setAttribute(from, "user.note", "n");
  setAttribute(from, kAclName, aclDenying(kNobody, kRead | kWrite));

  const MetadataCopy copied = copyFileMetadata(from, ends[1], 0777);
  EXPECT_FALSE(copied.attributes);
  // The ACL denied one user, whom plain 0664 would let read as one of the others. With the ACL
  // lost, group and others get nothing.
  EXPECT_EQ(modeOf(ends[1]), 0600u);
}

// Runs the copy as nobody, with only the given supplementary groups; the
// exit status carries what copyFileMetadata reported (1 owner, 2 group,
// 4 attributes), 100 and up a failure before it.
int copyAsNobody(const std::string& from, const std::string& to, const std::vector<gid_t>& groups) {
  const pid_t child = fork();
  if (child == 0) {
    // Groups go first and the user id last, since a process that has given up root can no longer
    // change its groups.
    if (setgroups(groups.size(), groups.data()) != 0) _exit(100);
    if (setgid(kNogroup) != 0 || setuid(kNobody) != 0) _exit(101);
    const int fromFd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fromFd < 0) _exit(102);
    const int toFd = open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (toFd < 0) _exit(103);
    const MetadataCopy copied = copyFileMetadata(fromFd, toFd, 0777);
    // _exit skips the exit handlers and buffered output inherited from the test process. Owner
    // refused but group and attributes copied gives 2 + 4 = 6.
    _exit((copied.owner ? 1 : 0) | (copied.group ? 2 : 0) | (copied.attributes ? 4 : 0));
  }
  int status = 0;
  // A failed fork or wait, or a child ended by a signal, gives -1, which matches no expected
  // report.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FileMetadataTest, WithoutTheOriginalsGroupTheCopysGroupBitsNarrowToOthers) {
  if (!isRoot()) GTEST_SKIP() << "needs root to act as another user";
  // The child must be able to pass through this directory as nobody and, below, create its copy in
  // "open".
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  makeDir("open");
  ASSERT_EQ(chmod(hostPath("open").c_str(), 0777), 0);
  constexpr gid_t kStaff = 65533;
  struct Case {
    const char* name;
    gid_t originalGroup;
    std::vector<gid_t> childGroups;
    bool acl;
    int reported;
    gid_t copyGroup;
    mode_t copyMode;
  };
  // In the foreign cases the copy stays in the child's own group, so group bits 6 are cut to the
  // others' 4: 0664 becomes 0644.
  const Case cases[] = {
      // nobody is not in root's group: its own group must not get rw.
      {"foreign group", 0, {}, false, 4, kNogroup, 0644},
      {"foreign group, ACL", 0, {}, true, 4, kNogroup, 0644},
      // A member of the original's group can give it, though not the owner.
      {"own group", kStaff, {kStaff}, false, 2 | 4, kStaff, 0664},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const int from = makeFile(name, 0664);
    ASSERT_EQ(fchown(from, 0, c.originalGroup), 0);
    // The denied user is a different one, 65533; nobody itself must still be able to open the
    // original through the others' read bit.
    if (c.acl) setAttribute(from, kAclName, aclDenying(kNobody - 1, kRead | kWrite));
    ASSERT_EQ(modeOf(from), 0664u);

    const std::string copyPath = hostPath("open/" + name);
    EXPECT_EQ(copyAsNobody(hostPath(name), copyPath, c.childGroups), c.reported) << name;
    const int to = open(copyPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(to, 0) << name;
    fds.push_back(to);
    EXPECT_EQ(statusOf(to).st_uid, kNobody) << name;
    EXPECT_EQ(statusOf(to).st_gid, c.copyGroup) << name;
    EXPECT_EQ(modeOf(to), c.copyMode) << name;
    if (c.acl) {
      // The narrowing shows in the mask entry; the group entry keeps read and write but is limited
      // by that mask.
      EXPECT_EQ(attributeOf(to, kAclName), aclDenying(kNobody - 1, kRead)) << name;
    }
  }
}

}  // namespace
}  // namespace swaptex
