// Finding entries: the DOS search by wildcard, the host names behind the
// aliases it found, attributes, and what a path names.
#include "platform/disk/disk_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

namespace {

enum class ListedKind { Directory, File, Other };

// The type in the directory listing settles plain files and directories without a further call. A
// link, or an entry whose type the file system did not report, takes a stat that follows links, so
// a link to a directory counts as a directory and one whose target is gone as Other.
ListedKind kindOf(const std::string& directory, const DirectoryTable& table, std::size_t entry) {
  const unsigned char type = table.types[entry];
  if (type == DT_DIR) return ListedKind::Directory;
  if (type == DT_REG) return ListedKind::File;
  if (type != DT_LNK && type != DT_UNKNOWN) return ListedKind::Other;
  struct stat info {};
  if (hostCalls().stat(joinHost(directory, table.names[entry]).c_str(), &info) != 0)
    return ListedKind::Other;
  if (S_ISDIR(info.st_mode)) return ListedKind::Directory;
  return S_ISREG(info.st_mode) ? ListedKind::File : ListedKind::Other;
}

void collectMatches(const Bytes& pattern, int attributes, std::vector<Bytes>& found) {
  // The last character is looked at below, which needs at least one.
  if (pattern.empty()) return;
  Bytes full = pattern;
  // A pattern that names only a place asks for everything in it: A: becomes A:*.*.
  if (full.back() == ':' || isSeparator(full.back())) full += "*.*";
  Bytes directoryPart;
  Bytes namePart = full;
  const std::size_t cut = full.find_last_of("\\/");
  if (cut != Bytes::npos) {
    directoryPart = full.substr(0, cut + 1);
    namePart = full.substr(cut + 1);
  } else if (full.size() >= 2 && full[1] == ':') {
    // With a drive but no separator the cut falls after the colon, so C:*.BAT gives C: and *.BAT.
    directoryPart = full.substr(0, 2);
    namePart = full.substr(2);
  }
  const Resolved directory = resolveDosPath(directoryPart);
  if (!directory.exists || !isDirectory(directory.hostPath)) return;
  const auto table = directoryTable(directory.hostPath);
  if (!table) return;
  // In the order of the aliases, as the search gives them.
  for (const std::uint32_t entry : byAliasOf(*table)) {
    const Bytes& alias = table->aliases[entry];
    if (alias.empty() || isHiddenHostName(table->names[entry])) continue;
    if (!matchesWildcard(namePart, alias)) continue;
    const ListedKind kind = kindOf(directory.hostPath, *table, entry);
    // Files are listed whatever attributes asks for, directories only when their bit is set, and
    // anything else not at all.
    if (kind == ListedKind::File ||
        (kind == ListedKind::Directory && (attributes & kAttributeDirectory) != 0)) {
      found.push_back(alias);
    }
  }
}

}  // namespace

// Unlike the search, this looks at the entry itself with lstat, so a link is reported as Link
// whatever it leads to. A path that cannot be resolved gives None rather than an error.
EntryKind entryKindOf(const Bytes& path) {
  try {
    const Resolved resolved = resolveDosPath(path);
    if (!resolved.exists) return EntryKind::None;
    struct stat info {};
    if (hostCalls().lstat(resolved.hostPath.c_str(), &info) != 0) return EntryKind::None;
    if (S_ISLNK(info.st_mode)) return EntryKind::Link;
    if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Special;
  } catch (const DosError&) {
    return EntryKind::None;
  }
}

bool sameFile(const Bytes& pathA, const Bytes& pathB) {
  try {
    const Resolved a = resolveDosPath(pathA);
    const Resolved b = resolveDosPath(pathB);
    if (!a.exists || !b.exists) return false;
    struct stat infoA {};
    struct stat infoB {};
    if (hostCalls().stat(a.hostPath.c_str(), &infoA) != 0 ||
        hostCalls().stat(b.hostPath.c_str(), &infoB) != 0) {
      return false;
    }
    // Device and inode together identify a file, so two hard links, or a link and its target,
    // compare as the same.
    return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
  } catch (const DosError&) {
    return false;
  }
}

// Collects the whole result at once and leaves it in the shared disk state, where findNext steps
// through it. There is one such list, so a new search ends the one before.
Bytes findFirst(const Bytes& pattern, int attributes) {
  DiskState& state = diskState();
  state.found.clear();
  state.foundNext = 0;
  try {
    collectMatches(pattern, attributes, state.found);
  } catch (const DosError&) {
    state.found.clear();
  }
  return findNext();
}

Bytes findNext() {
  DiskState& state = diskState();
  if (state.foundNext >= state.found.size()) return "";
  return state.found[state.foundNext++];
}

std::vector<Bytes> hostNamesOfAliases(const Bytes& dosDirectory,
                                      const std::vector<Bytes>& aliases) {
  std::vector<Bytes> names(aliases.size());
  try {
    const Resolved directory = resolveDosPath(dosDirectory);
    if (!directory.exists) return names;
    const auto table = directoryTable(directory.hostPath);
    if (!table) return names;
    for (std::size_t i = 0; i < aliases.size(); ++i) {
      // Names are matched in upper case, and each result keeps the index of its alias; one that is
      // not found leaves its element empty.
      const std::size_t match = entryWithAlias(*table, upperAscii(aliases[i]));
      if (match != kNoEntry) names[i] = table->names[match];
    }
  } catch (const DosError&) {
    // A directory that cannot be reached names nothing.
  }
  return names;
}

// Failures are thrown here, not turned into a result as in the queries above.
int attributeOf(const Bytes& path) {
  const Resolved resolved = resolveDosPath(path);
  if (!resolved.exists) throwDosError(kFileNotFound);
  if (resolved.isRoot) return kAttributeDirectory;
  struct stat info {};
  if (hostCalls().stat(resolved.hostPath.c_str(), &info) != 0) throwDosError(kFileNotFound);
  // Hidden follows from the host name alone, and applies to directories as well as files.
  int attribute = isHiddenHostName(resolved.hostName) ? kAttributeHidden : 0;
  if (S_ISDIR(info.st_mode)) return kAttributeDirectory | attribute;
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  if (isReadOnly(resolved.hostPath, info)) attribute |= kAttributeReadOnly;
  return attribute;
}

}  // namespace swaptex
