#include "platform/disk/file_metadata.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disk/disk_internal.h"
#include "platform/disk/host_calls.h"

namespace swaptex {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";
// A file capability grants privileges as setuid does, so a copy never keeps it.
constexpr const char* kCapability = "security.capability";

// The names of a file's extended attributes; false when they cannot be listed.
bool attributeNames(int fd, std::vector<std::string>& names) {
  std::string list;
  for (;;) {
    const ssize_t size = hostCalls().flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // a filesystem without attributes has none
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = hostCalls().flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
  }
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    const std::size_t stop = end == std::string::npos ? list.size() : end;
    if (stop > at) names.push_back(list.substr(at, stop - at));
    at = stop + 1;
  }
  return true;
}

enum class Read { Value, Gone, Failed };

Read attributeValue(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = hostCalls().fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno == ENODATA ? Read::Gone : Read::Failed;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = hostCalls().fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return Read::Value;
    }
    if (errno == ENODATA) return Read::Gone;
    if (errno != ERANGE) return Read::Failed;
  }
}

// False when the original has it and the copy could not take it.
bool copyAttribute(int fromFd, int toFd, const char* name) {
  std::string value;
  switch (attributeValue(fromFd, name, value)) {
    case Read::Gone:
      return true;
    case Read::Failed:
      return false;
    case Read::Value:
      break;
  }
  return hostCalls().fsetxattr(toFd, name, value.data(), value.size(), 0) == 0;
}

bool isAcl(const std::string& name) {
  return name == kAccessAcl || name == kDefaultAcl;
}

}  // namespace

MetadataCopy copyFileMetadata(int fromFd, int toFd, mode_t permissionMask) {
  MetadataCopy copied;
  struct stat from {};
  if (hostCalls().fstat(fromFd, &from) != 0) {
    // Nothing is known of whom the original let in: only the copy's owner keeps access.
    struct stat to {};
    if (hostCalls().fstat(toFd, &to) == 0)
      hostCalls().fchmod(toFd, to.st_mode & 0700 & permissionMask);
    return {false, false, false};
  }

  // Before the bits: a change of owner may clear them.
  // Another user can still give a group it belongs to.
  if (hostCalls().fchown(toFd, from.st_uid, from.st_gid) != 0 &&
      hostCalls().fchown(toFd, static_cast<uid_t>(-1), from.st_gid) != 0) {
    // Neither took: the copy keeps its creator's group, as copied.group tells.
  }
  struct stat to {};
  const bool known = hostCalls().fstat(toFd, &to) == 0;
  copied.owner = known && to.st_uid == from.st_uid;
  copied.group = known && to.st_gid == from.st_gid;

  mode_t bits = from.st_mode & 0777 & permissionMask;
  // The copy's group is then the running user's own, whose members the
  // original let in only as others.
  if (!copied.group) bits = (bits & ~mode_t{070}) | (bits & ((bits & 07) << 3));

  std::vector<std::string> names;
  const bool listed = attributeNames(fromFd, names);
  copied.attributes = listed;
  // Before the bits: user attributes need write access to the copy, which
  // its final bits may not give.
  for (const std::string& name : names) {
    // A mark says whose a file is: a copy is not that file.
    if (isAcl(name) || name == kCapability || isMarkAttribute(name)) continue;
    if (!copyAttribute(fromFd, toFd, name.c_str())) copied.attributes = false;
  }

  hostCalls().fchmod(toFd, bits);

  // After the bits, as a change of the bits rewrites the ACL's mask.
  bool aclCopied = listed;
  bool originalHasAcl = false;
  for (const std::string& name : names) {
    if (!isAcl(name)) continue;
    originalHasAcl = originalHasAcl || name == kAccessAcl;
    if (!copyAttribute(fromFd, toFd, name.c_str())) {
      copied.attributes = false;
      if (name == kAccessAcl) aclCopied = false;
    }
  }
  // One the copy inherited from its directory would let in whom it names.
  if (listed && !originalHasAcl && hostCalls().fremovexattr(toFd, kAccessAcl) != 0 &&
      errno != ENODATA && errno != ENOTSUP) {
    copied.attributes = false;
    aclCopied = false;
  }
  // An ACL may shut out a named user whom the group or other bits let in.
  if (!aclCopied) bits &= 0700;

  // The ACL sets the bits to its own: its mask may be wider than the group bits.
  struct stat now {};
  if (hostCalls().fstat(toFd, &now) != 0 || (now.st_mode & 07777) != bits)
    hostCalls().fchmod(toFd, bits);
  return copied;
}

}  // namespace swaptex
