#include "platform/disk/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/file_metadata.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

// One listing of a host directory: its entries in the host's order with
// their aliases, and the entries in byte-wise order of names and of aliases,
// so that a lookup in a big directory is a binary search.
struct DirectoryTable {
  std::vector<Bytes> names;
  std::vector<Bytes> aliases;
  std::vector<unsigned char> types;  // d_type
  std::vector<ino_t> inodes;
  // Made when first needed: most uses of a fresh listing need one of them.
  mutable std::vector<std::uint32_t> byName;
  mutable std::vector<std::uint32_t> byAlias;
  mutable bool byNameMade = false;
  mutable bool byAliasMade = false;
  // By host stem (the length of each name's), for the groups of the quick
  // alias rules: made when an entry first comes or goes.
  mutable std::vector<std::uint32_t> stemLengths;
  mutable std::vector<std::uint32_t> byStem;
  mutable bool byStemMade = false;
  // Entries whose alias blocks a slot, and entries that lost a plain alias
  // to a twin (AliasNeighbours).
  std::size_t lookalikes = 0;
  std::size_t twins = 0;
  // Hidden entries that came or went since the aliases were worked out
  // whole. They move hidden aliases only (hidden names are placed after
  // all visible ones and never have a plain alias), which are worked out
  // again when one is asked for; a record or a temporary file that comes
  // and goes in between costs nothing. One that went keeps its alias here,
  // for when it comes back; one that came has none yet ("").
  std::vector<Bytes> hiddenCame;
  std::vector<std::pair<Bytes, Bytes>> hiddenGone;
  std::size_t bytes = 0;  // about what it holds in memory
};

// A listing's aliases by name, for a listing of the same names in any order.
struct AliasMemo {
  std::uint64_t key = 0;
  std::vector<Bytes> names;
  std::vector<Bytes> aliases;
  std::unordered_map<std::string_view, std::size_t> indexOf;  // into names
};

// A kept table and the state of its directory just before it was listed.
struct CachedDirectory {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  off_t size = 0;
  nlink_t links = 0;
  // Listed long enough after the directory's last change that any change
  // since must have given it other stamps; and nothing of ours has changed
  // the disk since.
  bool trusted = false;
  // Where the host tells every change of the directory's entries (its
  // inotify watch, -1 for none), the table is brought up to date instead:
  // the names told since it was, whether a change may have gone untold
  // (the host's queue overflowed, the watch ended), and how many names were
  // told since the stamps above were taken.
  int watch = -1;
  std::vector<Bytes> told;
  bool lost = false;
  std::size_t toldSinceStamps = 0;
  std::shared_ptr<DirectoryTable> table;
};

namespace {

[[noreturn]] void throwDosError(int number) {
  throw DosError(number);
}

[[noreturn]] void throwErrnoAsDosError(int fallback, const std::string& hostPath = {}) {
  throw DosError(hostFailure(fallback, hostPath));
}

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
constexpr std::size_t kDirectoryCacheBytes = std::size_t{64} << 20;

// How long after a directory's last change its stamps tell every later
// change apart. The kernel stamps from a clock that moves in ticks of up to
// 10 ms (ours may run a tick ahead of it) and exFAT counts in 10 ms; FAT
// counts in 2 s, ext3 and HFS+ in whole seconds, which a stamp on a whole
// second betrays.
constexpr std::int64_t kFineStampSettle = 50'000'000;  // ns
constexpr std::int64_t kWholeSecondStampSettle = 3'000'000'000;

std::int64_t nanosecondsOf(const timespec& time) {
  return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameState(const CachedDirectory& kept, const struct stat& info) {
  return kept.device == info.st_dev && kept.inode == info.st_ino &&
         sameTime(kept.modified, info.st_mtim) && sameTime(kept.changed, info.st_ctim) &&
         kept.size == info.st_size && kept.links == info.st_nlink;
}

// The names, types and inodes of an open host directory, which it closes;
// false when it cannot be read.
bool listHostDirectory(int fd, DirectoryTable& table) {
  DIR* dir = hostCalls().fdopendir(fd);
  if (dir == nullptr) {
    hostCalls().close(fd);
    return false;
  }
  ++diskState().directories.reads;
  while (const dirent* entry = hostCalls().readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    table.names.emplace_back(name);
    table.types.push_back(entry->d_type);
    table.inodes.push_back(entry->d_ino);
  }
  hostCalls().closedir(dir);
  return true;
}

// The same for the same names in any order.
std::uint64_t keyOfNames(const std::vector<Bytes>& names) {
  std::uint64_t sum = names.size();
  std::uint64_t mixed = 0;
  for (const Bytes& name : names) {
    const std::uint64_t hash = std::hash<Bytes>{}(name);
    sum += hash;
    mixed ^= hash * 0x9E3779B97F4A7C15ull;
  }
  return sum ^ (mixed << 1);
}

// Keeps a listing's aliases for aliasesOf.
void rememberAliases(const std::vector<Bytes>& names, const std::vector<Bytes>& aliases) {
  auto& memos = diskState().directories.lastAliases;
  auto fresh = std::make_shared<AliasMemo>();
  fresh->key = keyOfNames(names);
  fresh->names = names;
  fresh->aliases = aliases;
  fresh->indexOf.reserve(names.size());
  for (std::size_t i = 0; i < fresh->names.size(); ++i) fresh->indexOf.emplace(fresh->names[i], i);
  // The listing checked before a name was made is the one listed after.
  constexpr std::size_t kMemos = 2;
  memos.insert(memos.begin(), std::move(fresh));
  if (memos.size() > kMemos) memos.pop_back();
}

// computeAliases, remembering the last listings: the check that a name just
// made has the alias it was made for lists the directory again (where the
// host does not tell its changes), and finds the names the check before
// making it computed, or those and one name that moves no other alias (a
// log made after its backup).
std::vector<Bytes> aliasesOf(const std::vector<Bytes>& names) {
  const auto& memos = diskState().directories.lastAliases;
  const std::uint64_t key = keyOfNames(names);
  for (const auto& memo : memos) {
    const bool same = memo->key == key && memo->names.size() == names.size();
    if (!same && memo->names.size() + 1 != names.size()) continue;
    std::vector<Bytes> aliases(names.size());
    std::size_t extra = names.size();
    bool fits = true;
    for (std::size_t i = 0; i < names.size() && fits; ++i) {
      const auto found = memo->indexOf.find(names[i]);
      if (found != memo->indexOf.end()) {
        aliases[i] = memo->aliases[found->second];
      } else if (!same && extra == names.size()) {
        extra = i;
      } else {
        fits = false;
      }
    }
    if (!fits) continue;
    if (extra != names.size()) {
      aliases[extra] = aliasOfAddedName(names[extra], neighboursAmong(memo->names, memo->aliases));
      if (aliases[extra].empty()) continue;
    }
    return aliases;
  }
  std::vector<Bytes> aliases = computeAliases(names);
  rememberAliases(names, aliases);
  return aliases;
}

std::size_t bytesOf(const Bytes& text) {
  return sizeof(Bytes) + (text.capacity() >= sizeof(Bytes) ? text.capacity() + 1 : 0);
}

// The aliases and the orders of a fresh listing.
void completeTable(DirectoryTable& table) {
  ++diskState().directories.aliasComputations;
  table.aliases = aliasesOf(table.names);
  table.byName.clear();
  table.byAlias.clear();
  table.byStem.clear();
  table.stemLengths.clear();
  table.byNameMade = table.byAliasMade = table.byStemMade = false;
  table.lookalikes = table.twins = 0;
  table.hiddenCame.clear();
  table.hiddenGone.clear();
  for (std::size_t i = 0; i < table.names.size(); ++i) {
    const AliasKind kind = aliasKindOf(table.names[i], table.aliases[i]);
    table.lookalikes += kind == AliasKind::Lookalike ? 1 : 0;
    table.twins += kind == AliasKind::LostToTwin ? 1 : 0;
  }
  table.bytes = sizeof table + table.names.size() * (sizeof(unsigned char) + sizeof(ino_t) +
                                                     2 * sizeof(std::uint32_t));
  for (const Bytes& name : table.names) table.bytes += bytesOf(name);
  for (const Bytes& alias : table.aliases) table.bytes += bytesOf(alias);
}

std::size_t entryByKey(const std::vector<Bytes>& keys, const std::vector<std::uint32_t>& order,
                       const Bytes& key) {
  const auto at = std::lower_bound(
      order.begin(), order.end(), key,
      [&](std::uint32_t index, const Bytes& wanted) { return keys[index] < wanted; });
  return at != order.end() && keys[*at] == key ? *at : kNoEntry;
}

// The entries in byte-wise order of keys, made once.
const std::vector<std::uint32_t>& orderOf(const std::vector<Bytes>& keys,
                                          std::vector<std::uint32_t>& order, bool& made) {
  if (!made) {
    order.resize(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    made = true;
  }
  return order;
}

const std::vector<std::uint32_t>& byNameOf(const DirectoryTable& table) {
  return orderOf(table.names, table.byName, table.byNameMade);
}

const std::vector<std::uint32_t>& byAliasOf(const DirectoryTable& table) {
  return orderOf(table.aliases, table.byAlias, table.byAliasMade);
}

std::size_t entryNamed(const DirectoryTable& table, const Bytes& name) {
  return entryByKey(table.names, byNameOf(table), name);
}

bool hiddenUnsettled(const DirectoryTable& table) {
  return !table.hiddenCame.empty() || !table.hiddenGone.empty();
}

// The hidden aliases worked out again, where they are unsettled. A table
// is handed out as const to its users only: each is a kept one.
void settleHiddenAliases(const DirectoryTable& table) {
  if (hiddenUnsettled(table)) completeTable(const_cast<DirectoryTable&>(table));
}

// Whether a hidden entry could have an alias, whatever the hidden aliases
// are now. Hidden names stand together by name, from the first dot.
bool mayBeHiddenAlias(const DirectoryTable& table, const Bytes& alias) {
  const std::vector<std::uint32_t>& order = byNameOf(table);
  auto at = std::lower_bound(
      order.begin(), order.end(), ".",
      [&](std::uint32_t entry, const char* dot) { return table.names[entry] < dot; });
  for (; at != order.end() && isHiddenHostName(table.names[*at]); ++at) {
    if (mayBeHashedAliasOf(table.names[*at], alias)) return true;
  }
  return false;
}

// While hidden aliases are unsettled, a visible entry found is sure, and
// so is none where no hidden entry could have the alias.
std::size_t entryWithAlias(const DirectoryTable& table, const Bytes& alias) {
  if (alias.empty()) return kNoEntry;
  const std::size_t entry = entryByKey(table.aliases, byAliasOf(table), alias);
  if (!hiddenUnsettled(table) || (entry == kNoEntry ? !mayBeHiddenAlias(table, alias)
                                                    : !isHiddenHostName(table.names[entry]))) {
    return entry;
  }
  settleHiddenAliases(table);
  return entryByKey(table.aliases, byAliasOf(table), alias);
}

// The alias of an entry; a hidden one's settled first.
const Bytes& aliasOfEntry(const DirectoryTable& table, std::size_t entry) {
  if (isHiddenHostName(table.names[entry])) settleHiddenAliases(table);
  return table.aliases[entry];
}

std::string joinHost(const std::string& directory, const Bytes& name);

std::string_view stemOf(const DirectoryTable& table, std::uint32_t entry) {
  return std::string_view(table.names[entry]).substr(0, table.stemLengths[entry]);
}

const std::vector<std::uint32_t>& byStemOf(const DirectoryTable& table) {
  if (!table.byStemMade) {
    table.stemLengths.resize(table.names.size());
    for (std::size_t i = 0; i < table.names.size(); ++i) {
      table.stemLengths[i] = static_cast<std::uint32_t>(hostStemOf(table.names[i]).size());
    }
    table.byStem.resize(table.names.size());
    std::iota(table.byStem.begin(), table.byStem.end(), 0u);
    std::sort(table.byStem.begin(), table.byStem.end(), [&](std::uint32_t a, std::uint32_t b) {
      return stemOf(table, a) < stemOf(table, b);
    });
    table.byStemMade = true;
  }
  return table.byStem;
}

// The kept table as AliasNeighbours, each lookup a binary search.
AliasNeighbours neighboursIn(const DirectoryTable& table) {
  AliasNeighbours neighbours;
  neighbours.taken = [&table](const Bytes& alias) {
    return entryWithAlias(table, alias) != kNoEntry;
  };
  neighbours.groupAliases = [&table](const Bytes& hostStem, const Bytes& except) {
    if (isHiddenHostName(hostStem)) settleHiddenAliases(table);
    const std::vector<std::uint32_t>& order = byStemOf(table);
    const std::string_view stem = hostStem;
    auto at = std::lower_bound(order.begin(), order.end(), stem,
                               [&](std::uint32_t entry, std::string_view wanted) {
                                 return stemOf(table, entry) < wanted;
                               });
    std::vector<Bytes> group;
    for (; at != order.end() && stemOf(table, *at) == stem; ++at) {
      const Bytes& name = table.names[*at];
      const Bytes& alias = table.aliases[*at];
      if (name != except && alias != upperAscii(name)) group.push_back(alias);
    }
    return group;
  };
  neighbours.lookalikes = table.lookalikes > 0;
  neighbours.twins = table.twins > 0;
  return neighbours;
}

// Where an entry stands in an order made by orderOf or byStemOf: entries
// of equal keys stand together.
template <typename KeyOf>
std::vector<std::uint32_t>::iterator positionIn(std::vector<std::uint32_t>& order,
                                                const KeyOf& keyOf, std::uint32_t entry,
                                                bool exact) {
  const std::string_view key = keyOf(entry);
  auto at = std::lower_bound(
      order.begin(), order.end(), key,
      [&](std::uint32_t index, std::string_view wanted) { return keyOf(index) < wanted; });
  while (exact && *at != entry) ++at;
  return at;
}

// Applies change to the orders of a table that are made: erase, insert or
// renumber one entry.
template <typename Change>
void inEachOrder(DirectoryTable& table, const Change& change) {
  const auto nameOf = [&](std::uint32_t entry) { return std::string_view(table.names[entry]); };
  const auto aliasOf = [&](std::uint32_t entry) { return std::string_view(table.aliases[entry]); };
  const auto stemKey = [&](std::uint32_t entry) { return stemOf(table, entry); };
  if (table.byNameMade) change(table.byName, nameOf);
  if (table.byAliasMade) change(table.byAlias, aliasOf);
  if (table.byStemMade) change(table.byStem, stemKey);
}

void addEntry(DirectoryTable& table, const Bytes& name, unsigned char type, ino_t inode,
              const Bytes& alias) {
  const auto entry = static_cast<std::uint32_t>(table.names.size());
  table.names.push_back(name);
  table.aliases.push_back(alias);
  table.types.push_back(type);
  table.inodes.push_back(inode);
  if (table.byStemMade) {
    table.stemLengths.push_back(static_cast<std::uint32_t>(hostStemOf(name).size()));
  }
  inEachOrder(table, [&](std::vector<std::uint32_t>& order, const auto& keyOf) {
    order.insert(positionIn(order, keyOf, entry, false), entry);
  });
  table.bytes += bytesOf(name) + bytesOf(alias) + sizeof(unsigned char) + sizeof(ino_t) +
                 3 * sizeof(std::uint32_t);
}

// The last entry takes the place of the one that goes.
void dropEntry(DirectoryTable& table, std::uint32_t entry) {
  const auto last = static_cast<std::uint32_t>(table.names.size() - 1);
  table.bytes -= std::min(table.bytes, bytesOf(table.names[entry]) + bytesOf(table.aliases[entry]));
  inEachOrder(table, [&](std::vector<std::uint32_t>& order, const auto& keyOf) {
    order.erase(positionIn(order, keyOf, entry, true));
    if (entry != last) *positionIn(order, keyOf, last, true) = entry;
  });
  if (entry != last) {
    table.names[entry] = std::move(table.names[last]);
    table.aliases[entry] = std::move(table.aliases[last]);
    table.types[entry] = table.types[last];
    table.inodes[entry] = table.inodes[last];
    if (table.byStemMade) table.stemLengths[entry] = table.stemLengths[last];
  }
  table.names.pop_back();
  table.aliases.pop_back();
  table.types.pop_back();
  table.inodes.pop_back();
  if (table.byStemMade) table.stemLengths.pop_back();
}

void countKind(DirectoryTable& table, std::size_t entry, int sign) {
  const AliasKind kind = aliasKindOf(table.names[entry], table.aliases[entry]);
  if (kind == AliasKind::Lookalike) table.lookalikes += static_cast<std::size_t>(sign);
  if (kind == AliasKind::LostToTwin) table.twins += static_cast<std::size_t>(sign);
}

// A hidden entry that goes: one that came since the aliases were settled
// is forgotten, else its settled alias is kept for when it comes back.
void hiddenGoes(DirectoryTable& table, const Bytes& name, const Bytes& alias) {
  const auto came = std::find(table.hiddenCame.begin(), table.hiddenCame.end(), name);
  if (came != table.hiddenCame.end()) {
    table.hiddenCame.erase(came);
  } else {
    table.hiddenGone.emplace_back(name, alias);
  }
}

// The alias of a hidden entry that comes: its settled one if it went, else
// none until the hidden aliases are settled.
Bytes hiddenComes(DirectoryTable& table, const Bytes& name) {
  const auto gone = std::find_if(table.hiddenGone.begin(), table.hiddenGone.end(),
                                 [&](const auto& entry) { return entry.first == name; });
  if (gone == table.hiddenGone.end()) {
    table.hiddenCame.push_back(name);
    return "";
  }
  Bytes alias = std::move(gone->second);
  table.hiddenGone.erase(gone);
  return alias;
}

// More names told than this between two looks: listing is cheaper.
constexpr std::size_t kMostTold = 4096;

// Brings a watched table up to date with the names told since: each is
// looked up on the host as it is now, its entry added, dropped or renewed,
// and the aliases follow by the quick rules where they hold, else are
// worked out again. Looked up now, a name told twice or told late comes out
// the same. False where a name cannot be looked up (list the directory).
bool followTold(CachedDirectory& kept, const std::string& directory) {
  std::vector<Bytes>& told = kept.told;
  if (told.empty()) return true;
  if (told.size() > kMostTold) return false;
  std::sort(told.begin(), told.end());
  told.erase(std::unique(told.begin(), told.end()), told.end());
  struct Present {
    Bytes name;
    unsigned char type = DT_UNKNOWN;
    ino_t inode = 0;
  };
  std::vector<Present> present;
  for (const Bytes& name : told) {
    struct stat info {};
    if (hostCalls().lstat(joinHost(directory, name).c_str(), &info) == 0) {
      present.push_back({name, static_cast<unsigned char>(IFTODT(info.st_mode)), info.st_ino});
    } else if (errno != ENOENT) {
      return false;
    }
  }
  DirectoryTable& table = *kept.table;
  bool whole = false;  // the aliases must be worked out again
  std::size_t next = 0;
  for (const Bytes& name : told) {
    const bool there = next < present.size() && present[next].name == name;
    const std::size_t entry = entryNamed(table, name);
    if (there && entry != kNoEntry) {
      table.types[entry] = present[next].type;
      table.inodes[entry] = present[next].inode;
    } else if (entry != kNoEntry && isHiddenHostName(name)) {
      hiddenGoes(table, name, table.aliases[entry]);
      dropEntry(table, static_cast<std::uint32_t>(entry));
    } else if (entry != kNoEntry) {
      whole = whole || !removalMovesNoAlias(name, table.aliases[entry], neighboursIn(table));
      if (!whole) countKind(table, entry, -1);
      dropEntry(table, static_cast<std::uint32_t>(entry));
    }
    if (there) ++next;
  }
  for (const Present& added : present) {
    if (entryNamed(table, added.name) != kNoEntry) continue;
    if (isHiddenHostName(added.name)) {
      addEntry(table, added.name, added.type, added.inode, hiddenComes(table, added.name));
      continue;
    }
    const Bytes alias = whole ? Bytes() : aliasOfAddedName(added.name, neighboursIn(table));
    whole = whole || alias.empty();
    addEntry(table, added.name, added.type, added.inode, alias);
    if (!whole) countKind(table, table.names.size() - 1, 1);
  }
  told.clear();
  if (whole) completeTable(table);
  return true;
}

// The host's file systems whose watches tell every change of a directory's
// entries, whoever makes it: the local ones. A network or FUSE file system
// tells only this machine's changes, an overlay not those of its layers.
bool tellsEveryChange(std::uint32_t type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0xCA451A4E:  // bcachefs
    case 0x2FC12FC1:  // zfs
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0x4D44:      // vfat
    case 0x2011BAB0:  // exfat
    case 0x7366746E:  // ntfs3
    case 0x482B:      // hfsplus
      return true;
    default:
      return false;
  }
}

constexpr std::uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// A watch of an open directory, -1 where the host cannot tell its changes.
int watchDirectory(int fd) {
  struct statfs host {};
  if (hostCalls().fstatfs(fd, &host) != 0 ||
      !tellsEveryChange(static_cast<std::uint32_t>(host.f_type))) {
    return -1;
  }
  DirectoryCache& cache = diskState().directories;
  if (cache.watcher < 0) {
    cache.watcher = hostCalls().inotifyInit(IN_NONBLOCK | IN_CLOEXEC);
    if (cache.watcher < 0) return -1;
    cache.watcherProcess = getpid();
  }
  // Through the descriptor: the directory listed, whatever its name is now.
  return hostCalls().inotifyAddWatch(cache.watcher, ("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                     kWatchedChanges);
}

void unwatch(CachedDirectory& kept) {
  const DirectoryCache& cache = diskState().directories;
  if (kept.watch >= 0 && cache.watcher >= 0 && cache.watcherProcess == getpid()) {
    hostCalls().inotifyRemoveWatch(cache.watcher, kept.watch);
  }
  kept.watch = -1;
  kept.trusted = false;
}

// Every kept table is listed again, unwatched: in the child of a fork,
// whose watcher is its parent's (what it read, the parent would miss), or
// after the watcher failed.
void forgetWatches() {
  DirectoryCache& cache = diskState().directories;
  if (cache.watcher >= 0) hostCalls().close(cache.watcher);
  cache.watcher = -1;
  for (const auto& kept : cache.entries) {
    kept->watch = -1;
    kept->trusted = false;
  }
}

// Takes what the host told of the watched directories since the last time.
void takeTold() {
  DirectoryCache& cache = diskState().directories;
  if (cache.watcher < 0) return;
  if (cache.watcherProcess != getpid()) {
    forgetWatches();
    return;
  }
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = hostCalls().read(cache.watcher, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      forgetWatches();
      return;
    }
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += sizeof event + event.len;
      for (const auto& kept : cache.entries) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          kept->lost = true;
          continue;
        }
        if (kept->watch != event.wd) continue;
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
          kept->lost = true;
          if ((event.mask & IN_IGNORED) != 0) kept->watch = -1;
        } else if (event.len > 0) {
          if (kept->told.size() <= kMostTold) kept->told.emplace_back(name);
          ++kept->toldSinceStamps;
        }
        break;
      }
    }
  }
}

// Whether a fresh listing holds just the entries of a kept table, in any
// order.
bool sameEntries(const DirectoryTable& kept, const DirectoryTable& fresh) {
  if (kept.names.size() != fresh.names.size()) return false;
  for (std::size_t i = 0; i < fresh.names.size(); ++i) {
    const std::size_t entry = entryNamed(kept, fresh.names[i]);
    if (entry == kNoEntry || kept.types[entry] != fresh.types[i] ||
        kept.inodes[entry] != fresh.inodes[i]) {
      return false;
    }
  }
  return true;
}

void takeStamps(CachedDirectory& kept, const struct stat& info) {
  kept.device = info.st_dev;
  kept.inode = info.st_ino;
  kept.modified = info.st_mtim;
  kept.changed = info.st_ctim;
  kept.size = info.st_size;
  kept.links = info.st_nlink;
  kept.toldSinceStamps = 0;
}

// Whether a kept table may serve for a directory whose stamps are info now.
// Unwatched, only while trusted and the stamps are the same. Watched, the
// host told every change since the listing (the program's own and any
// other's), and the table follows them; stamps that moved while nothing
// was told mean a change that was not, and the table serves no more.
bool keptTableServes(CachedDirectory& kept, const std::string& directory, const struct stat& info) {
  if (kept.watch < 0) return kept.trusted && sameState(kept, info);
  if (kept.lost || (!sameState(kept, info) && kept.toldSinceStamps == 0)) return false;
  if (!followTold(kept, directory)) return false;
  takeStamps(kept, info);
  return true;
}

// The least recently used tables go, down to the count and the byte budget;
// the most recent one stays whatever its size.
void trimDirectoryCache(std::vector<std::shared_ptr<CachedDirectory>>& entries) {
  std::size_t keep = std::min(entries.size(), kCachedDirectories);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < keep; ++i) {
    bytes += entries[i]->table->bytes;
    if (i > 0 && bytes > kDirectoryCacheBytes) keep = i;
  }
  for (std::size_t i = keep; i < entries.size(); ++i) unwatch(*entries[i]);
  entries.resize(keep);
}

// The table of a host directory, null when it cannot be read. A kept table
// serves while keptTableServes says so; else the directory is listed again
// (watched from before the listing where the host can tell its changes),
// and the aliases are worked out again unless the listing holds the kept
// table's entries. So no lookup sees what a fresh read would not.
std::shared_ptr<const DirectoryTable> directoryTable(const std::string& directory) {
  // The time comes before the stamps: the settling needs the earliest
  // moment a change could have been missed.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat info {};
  if (hostCalls().stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  // After the stamps: a change they show was told by now.
  takeTold();
  auto& entries = diskState().directories.entries;
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& kept) {
    return kept->device == info.st_dev && kept->inode == info.st_ino;
  });
  std::shared_ptr<CachedDirectory> kept;
  if (found != entries.end()) {
    kept = *found;
    entries.erase(found);
  }
  if (kept && keptTableServes(*kept, directory, info)) {
    entries.insert(entries.begin(), kept);
    return kept->table;
  }
  const int fd =
      hostCalls().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0 || hostCalls().fstat(fd, &info) != 0) {
    if (fd >= 0) hostCalls().close(fd);
    if (kept) unwatch(*kept);
    return nullptr;
  }
  if (kept && (kept->device != info.st_dev || kept->inode != info.st_ino)) {
    unwatch(*kept);  // another directory at the name meanwhile
    kept = nullptr;
  }
  if (!kept) kept = std::make_shared<CachedDirectory>();
  // Watched anew: the same watch for the same directory, and no watch left
  // from one that went.
  const int watch = watchDirectory(fd);
  if (kept->watch != watch) unwatch(*kept);
  kept->watch = watch;
  // What was told before the listing is in it (the kept entry is out of
  // the list, so its names are not taken).
  takeTold();
  kept->told.clear();
  kept->lost = false;
  auto fresh = std::make_shared<DirectoryTable>();
  if (!listHostDirectory(fd, *fresh)) {
    unwatch(*kept);
    return nullptr;
  }
  if (!kept->table || !sameEntries(*kept->table, *fresh)) {
    completeTable(*fresh);
    kept->table = std::move(fresh);
  }
  takeStamps(*kept, info);
  kept->trusted = kept->watch < 0 && directoryStampsSettled(info.st_mtim, info.st_ctim, now);
  entries.insert(entries.begin(), kept);
  trimDirectoryCache(entries);
  return kept->table;
}

// After each change this program makes to a directory: no unwatched kept
// table serves again before its directory is listed anew, whatever the
// stamps say (a server's clock may have made them). A watched one is told.
void distrustKeptDirectories() {
  for (const auto& kept : diskState().directories.entries) kept->trusted = false;
}

// The result of a call that may have changed a directory, passed on after
// distrustKeptDirectories.
int distrustKeptDirectoriesAfter(int result) {
  distrustKeptDirectories();
  return result;
}

// Every removal the program makes.
int removeHost(const std::string& path) {
  return distrustKeptDirectoriesAfter(hostCalls().unlink(path.c_str()));
}

std::string joinHost(const std::string& directory, const Bytes& name) {
  return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string canonicalPath(const std::string& path) {
  char* resolved = hostCalls().realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
  }
  std::string out = resolved;
  free(resolved);
  return out;
}

std::string rootDirectory() {
  return canonicalPath(diskState().rootHost);
}

bool isDirectory(const std::string& hostPath) {
  struct stat info {};
  return hostCalls().stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Read-only is what the user cannot write, and what nobody may write: the
// DOS attribute holds for the superuser too.
bool isReadOnly(const std::string& hostPath, const struct stat& info) {
  return (info.st_mode & 0222) == 0 ||
         hostCalls().faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0;
}

enum class ListedKind { Directory, File, Other };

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

// The aliases of the directories from the root down to a host path; false
// when it lies outside the root or a directory on the way has no alias.
bool dosComponentsOfHost(const std::string& hostPath, std::vector<Bytes>& components) {
  std::string absolute = hostPath;
  if (absolute.empty() || absolute[0] != '/') absolute = joinHost(currentHostDirectory(), hostPath);
  const std::string path = canonicalPath(absolute);
  const std::string root = rootDirectory();
  const bool underRoot =
      root == "/" ? path.starts_with("/") : path == root || path.starts_with(root + "/");
  if (!underRoot) return false;
  std::size_t at = root == "/" ? 1 : root.size();
  components.clear();
  std::string directory = root;
  while (at < path.size()) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(path.find('/', at), path.size());
    const Bytes name = path.substr(at, end - at);
    at = end;
    const auto table = directoryTable(directory);
    if (!table) return false;
    const std::size_t match = entryNamed(*table, name);
    if (match == kNoEntry || aliasOfEntry(*table, match).empty()) return false;
    components.push_back(aliasOfEntry(*table, match));
    directory = joinHost(directory, name);
  }
  return true;
}

std::vector<Bytes> currentDosComponents() {
  std::vector<Bytes> components;
  if (!dosComponentsOfHost(currentHostDirectory(), components)) components.clear();
  return components;
}

void checkDrive(char drive) {
  const char letter = upperAscii(drive);
  if (letter == 'A' || letter == 'B') throwDosError(kDiskNotReady);
  if (letter != 'C') throwDosError(kPathNotFound);
}

// Where a DOS path leads on the host.
struct Resolved {
  bool exists = false;
  bool isRoot = false;
  std::string hostPath;    // of the existing entry
  std::string parentHost;  // the directory that holds the last component
  Bytes dosName;           // the last component, upper case
  Bytes hostName;          // its host name when it exists
  // The listing of parentHost, for the name of a new entry.
  std::shared_ptr<const DirectoryTable> parent;
};

Resolved resolveDosPath(const Bytes& dosPath) {
  std::size_t at = 0;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    checkDrive(dosPath[0]);
    at = 2;
  }
  std::vector<Bytes> components;
  if (at >= dosPath.size() || !isSeparator(dosPath[at])) components = currentDosComponents();
  while (at < dosPath.size()) {
    if (isSeparator(dosPath[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < dosPath.size() && !isSeparator(dosPath[end])) ++end;
    Bytes part = upperAscii(dosPath.substr(at, end - at));
    at = end;
    if (part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    // As in DOS, "NOTES." is NOTES without an extension.
    while (part.size() > 1 && part.back() == '.') part.pop_back();
    components.push_back(part);
  }

  Resolved resolved;
  std::string directory = rootDirectory();
  if (components.empty()) {
    resolved.exists = resolved.isRoot = true;
    resolved.hostPath = directory;
    return resolved;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto table = directoryTable(directory);
    if (!table) throwDosError(kPathNotFound);
    const std::size_t match = entryWithAlias(*table, components[i]);
    if (i + 1 < components.size()) {
      if (match == kNoEntry) throwDosError(kPathNotFound);
      directory = joinHost(directory, table->names[match]);
      if (!isDirectory(directory)) throwDosError(kPathNotFound);
      continue;
    }
    resolved.parentHost = directory;
    resolved.dosName = components[i];
    if (match != kNoEntry) {
      resolved.exists = true;
      resolved.hostName = table->names[match];
      resolved.hostPath = joinHost(directory, table->names[match]);
    }
    resolved.parent = std::move(table);
  }
  return resolved;
}

// The host path a new entry of that DOS name gets.
std::string newEntryPath(const Resolved& resolved) {
  if (!isValidDosName(resolved.dosName)) throwDosError(kBadFileName);
  const Bytes name = hostNameForNewEntry(resolved.parent->names, resolved.dosName);
  if (name.empty()) throwDosError(kPathFileAccessError);
  return joinHost(resolved.parentHost, name);
}

Bytes baseName(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

// Whether a host entry now has the alias it was made for (the directory
// may have changed since the name was chosen).
bool hasAlias(const std::string& directory, const Bytes& name, const Bytes& alias) {
  const auto table = directoryTable(directory);
  if (!table) return false;
  const std::size_t match = entryNamed(*table, name);
  return match != kNoEntry && aliasOfEntry(*table, match) == alias;
}

// An existing name that a file may be written to or renamed onto: a plain
// regular file, not read-only and not hidden (as DOS keeps its hidden files,
// unless the file it derives from is hidden itself); never a link,
// directory or special entry.
void checkReplaceable(const std::string& hostPath, bool hiddenAllowed = false) {
  if (!hiddenAllowed && isHiddenHostName(baseName(hostPath))) throwDosError(kPermissionDenied);
  struct stat info {};
  if (hostCalls().lstat(hostPath.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throwErrnoAsDosError(kPathFileAccessError);
  }
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  if (isReadOnly(hostPath, info)) throwDosError(kPermissionDenied);
}

int freeFileNumber() {
  const auto& files = diskState().files;
  for (int number = 1; number <= kMaxOpenFiles; ++number) {
    if (!files.contains(number)) return number;
  }
  throwDosError(kTooManyFiles);
}

// Opened with O_NONBLOCK so that nothing can wait on a pipe; the check that
// it is a regular file comes before blocking mode is set again.
void keepOnlyRegular(int fd) {
  struct stat info {};
  if (hostCalls().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    hostCalls().close(fd);
    throwDosError(kPathFileAccessError);
  }
  const int flags = hostCalls().fcntl(fd, F_GETFL, 0);
  if (flags >= 0) hostCalls().fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int registerFile(int number, int fd, bool readable, bool writable, const std::string& hostPath) {
  OpenFile& file = diskState().files[number];
  file = OpenFile{};
  file.fd = fd;
  file.readable = readable;
  file.writable = writable;
  file.hostPath = hostPath;
  return number;
}

OpenFile& openFileOf(int file) {
  auto& files = diskState().files;
  const auto found = files.find(file);
  if (found == files.end()) throwDosError(kBadFileNumber);
  return found->second;
}

int openExisting(const Bytes& path, bool forWriting) {
  const int number = freeFileNumber();
  const Resolved resolved = resolveDosPath(path);
  if (!resolved.exists) throwDosError(kFileNotFound);
  struct stat info {};
  if (hostCalls().stat(resolved.hostPath.c_str(), &info) != 0) throwErrnoAsDosError(kFileNotFound);
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  if (forWriting && isReadOnly(resolved.hostPath, info)) throwDosError(kPermissionDenied);
  const int mode = forWriting ? O_RDWR : O_RDONLY;
  const int fd =
      hostCalls().open(resolved.hostPath.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  keepOnlyRegular(fd);
  return registerFile(number, fd, true, forWriting, resolved.hostPath);
}

// Up to count bytes, fewer only at the end of the file, or an error;
// nothing counted.
std::size_t readRaw(const OpenFile& file, std::int64_t offset, char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        hostCalls().pread(file.fd, data + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrnoAsDosError(kDeviceIoError);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// All bytes, or an error; nothing counted or told.
void writeRaw(OpenFile& file, std::int64_t offset, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written =
        hostCalls().pwrite(file.fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrnoAsDosError(kDeviceIoError);
    }
    if (written == 0) throwDosError(kDiskFull);
    file.written = true;
    done += static_cast<std::size_t>(written);
  }
}

void writeAll(OpenFile& file, std::int64_t offset, const char* data, std::size_t size) {
  if (!file.writable) throwDosError(kPermissionDenied);
  if (offset < 0) throwDosError(kIllegalFunctionCall);
  writeRaw(file, offset, data, size);
}

// While flushes are deferred, the file system of a descriptor is kept for
// flushDeferred. A duplicate of the file's own descriptor reports a failed
// write-back from the time the file was opened on.
void deferFlushOfDescriptor(int fd, const std::string& path) {
  struct stat info {};
  if (hostCalls().fstat(fd, &info) != 0) return;
  auto& fileSystems = diskState().deferred.fileSystems;
  if (fileSystems.contains(info.st_dev)) return;
  const int copy = hostCalls().fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) fileSystems[info.st_dev] = {copy, path};
}

// Brings an open file's data to the disk: 0, or the number of the failure.
DiskError syncFailure(const OpenFile& file) {
  if (diskState().deferred.active) {
    deferFlushOfDescriptor(file.fd, file.hostPath);
    return {};
  }
  if (hostCalls().fsync(file.fd) != 0) {
    return hostFailure(kDeviceIoError, file.hostPath, DiskCall::FlushFile);
  }
  return {};
}

int renameNoReplace(const std::string& from, const std::string& to) {
  if (distrustKeptDirectoriesAfter(hostCalls().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD,
                                                         to.c_str(), RENAME_NOREPLACE)) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: check, then rename.
  struct stat info {};
  if (hostCalls().lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return -1;
  }
  return distrustKeptDirectoriesAfter(hostCalls().rename(from.c_str(), to.c_str()));
}

// Brings a rename to the disk; only a failing device is worth reporting.
void syncDirectory(const std::string& directory) {
  const int fd = hostCalls().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  if (diskState().deferred.active) {
    deferFlushOfDescriptor(fd, directory);
    hostCalls().close(fd);
    return;
  }
  const bool failed = hostCalls().fsync(fd) != 0 && errno == EIO;
  hostCalls().close(fd);
  if (failed) throw DosError(DiskError{kDeviceIoError, EIO, directory, DiskCall::FlushDirectory});
}

std::string parentOf(const std::string& hostPath) {
  const std::size_t cut = hostPath.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? std::string("/") : hostPath.substr(0, cut);
}

// Whether a host name, added to a directory's names, gets that alias.
bool wouldGetAlias(const DirectoryTable& siblings, const Bytes& name, const Bytes& alias) {
  if (name.empty() || entryNamed(siblings, name) != kNoEntry) return false;
  // A backup or log joining its own group, or with a plain alias nobody
  // has: known from its neighbours, without the whole table.
  const Bytes quick = aliasOfAddedName(name, neighboursIn(siblings));
  if (!quick.empty()) return quick == alias;
  std::vector<Bytes> names = siblings.names;
  names.push_back(name);
  return aliasesOf(names).back() == alias;
}

// The host name of a new file derived from chosenHostName: its host stem
// with the new extension (in the case of its own extension), or the alias
// itself when that would not come back as the alias (case twins).
Bytes derivedHostName(const DirectoryTable& siblings, const Bytes& chosenHostName,
                      const Bytes& alias) {
  const std::size_t dot = alias.find('.');
  const Bytes extension = dot == Bytes::npos ? Bytes() : alias.substr(dot + 1);
  const Bytes stem = hostStemOf(chosenHostName);
  const Bytes ownExtension =
      stem.size() < chosenHostName.size() ? chosenHostName.substr(stem.size() + 1) : Bytes();
  const bool upper = std::any_of(ownExtension.begin(), ownExtension.end(),
                                 [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                     std::none_of(ownExtension.begin(), ownExtension.end(),
                                  [](char c) { return c >= 'a' && c <= 'z'; });
  const Bytes natural =
      extension.empty() ? stem : stem + "." + (upper ? extension : lowerAscii(extension));
  if (wouldGetAlias(siblings, natural, alias)) return natural;
  return wouldGetAlias(siblings, alias, alias) ? alias : Bytes();
}

constexpr char kTemporaryPrefix[] = ".swaptex-";

// ".swaptex-XXXXXX.tmp", as hiddenTemporaryName makes them.
bool isTemporaryName(const Bytes& name) {
  constexpr std::size_t kPrefix = sizeof kTemporaryPrefix - 1;
  if (name.size() != kPrefix + 6 + 4 || !name.starts_with(kTemporaryPrefix) ||
      !name.ends_with(".tmp")) {
    return false;
  }
  return std::all_of(name.begin() + kPrefix, name.begin() + kPrefix + 6, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// A fresh hidden name in a directory, for a temporary file.
std::string hiddenTemporaryName(const std::string& directory) {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return joinHost(directory, std::string(kTemporaryPrefix) + suffix + ".tmp");
}

// O_TMPFILE files are named through /proc; without it they could never be.
bool canNameUnnamedFiles() {
  return hostCalls().access("/proc/self/fd", X_OK) == 0;
}

std::string unnamedFileLink(const OpenFile& file) {
  return "/proc/self/fd/" + std::to_string(file.fd);
}

// A fresh hidden name in a directory, for the step between an unnamed file
// and a name that already exists.
bool linkUnderHiddenName(const OpenFile& file, const std::string& directory, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = hiddenTemporaryName(directory);
    if (distrustKeptDirectoriesAfter(hostCalls().linkat(
            AT_FDCWD, unnamedFileLink(file).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW)) ==
        0) {
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Puts a temporary file at the target's name; on a failure it keeps (or
// gets back) a name of its own, or none, for discardTemporaryFile.
void nameTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target) {
  if (target.hostPath.empty()) throwDosError(kPathFileAccessError);
  const OpenFile& file = openFileOf(temporary.file);
  if (target.exists) checkReplaceable(target.hostPath, target.hiddenAllowed);
  if (temporary.hostPath.empty()) {
    if (!target.exists) {
      // Only where nothing is: a link never replaces.
      if (distrustKeptDirectoriesAfter(hostCalls().linkat(AT_FDCWD, unnamedFileLink(file).c_str(),
                                                          AT_FDCWD, target.hostPath.c_str(),
                                                          AT_SYMLINK_FOLLOW)) != 0) {
        throwErrnoAsDosError(kPathFileAccessError);
      }
      temporary.hostPath = target.hostPath;
    } else if (!linkUnderHiddenName(file, temporary.directory, temporary.hostPath)) {
      const int error = errno;
      temporary.hostPath.clear();
      throw DosError(
          DiskError{numberOfHostError(error, kPathFileAccessError), error, temporary.directory});
    }
  }
  if (temporary.hostPath != target.hostPath) {
    const int renamed = target.exists ? distrustKeptDirectoriesAfter(hostCalls().rename(
                                            temporary.hostPath.c_str(), target.hostPath.c_str()))
                                      : renameNoReplace(temporary.hostPath, target.hostPath);
    if (renamed != 0) throwErrnoAsDosError(kPathFileAccessError);
    temporary.hostPath = target.hostPath;
  }
  // The directory may have changed since the name was chosen.
  if (!target.exists && !target.hostNamed &&
      !hasAlias(parentOf(target.hostPath), baseName(target.hostPath), target.alias)) {
    removeHost(target.hostPath);
    temporary.hostPath.clear();
    throwDosError(kPathFileAccessError);
  }
}

std::uint64_t fnv1a64(const Bytes& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void collectMatches(const Bytes& pattern, int attributes, std::vector<Bytes>& found) {
  if (pattern.empty()) return;
  Bytes full = pattern;
  if (full.back() == ':' || isSeparator(full.back())) full += "*.*";
  Bytes directoryPart;
  Bytes namePart = full;
  const std::size_t cut = full.find_last_of("\\/");
  if (cut != Bytes::npos) {
    directoryPart = full.substr(0, cut + 1);
    namePart = full.substr(cut + 1);
  } else if (full.size() >= 2 && full[1] == ':') {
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
    if (kind == ListedKind::File ||
        (kind == ListedKind::Directory && (attributes & kAttributeDirectory) != 0)) {
      found.push_back(alias);
    }
  }
}

Bytes formatDosPath(const std::vector<Bytes>& components) {
  Bytes path = "C:";
  for (const Bytes& component : components) path += "\\" + component;
  return components.empty() ? Bytes("C:\\") : path;
}

}  // namespace

DiskState& diskState() {
  static DiskState state;
  return state;
}

bool directoryStampsSettled(const timespec& modified, const timespec& changed,
                            const timespec& now) {
  const bool wholeSeconds = modified.tv_nsec == 0 || changed.tv_nsec == 0;
  const std::int64_t latest = std::max(nanosecondsOf(modified), nanosecondsOf(changed));
  return nanosecondsOf(now) - latest > (wholeSeconds ? kWholeSecondStampSettle : kFineStampSettle);
}

namespace {
void unmapWindow(OpenFile& file);
}  // namespace

void beginDeferredFlushes() {
  endDeferredFlushes();
  diskState().deferred.active = true;
}

void deferFlushOf(int file) {
  const OpenFile& open = openFileOf(file);
  if (diskState().deferred.active) deferFlushOfDescriptor(open.fd, open.hostPath);
}

DiskError flushDeferred() {
  DiskError failure;
  for (const auto& [device, handle] : diskState().deferred.fileSystems) {
    if (hostCalls().syncfs(handle.first) != 0 && !failure.failed()) {
      failure = hostFailure(kDeviceIoError, handle.second, DiskCall::FlushFileSystem);
    }
  }
  return failure;
}

void endDeferredFlushes() {
  DiskState::Deferred& deferred = diskState().deferred;
  for (const auto& [device, handle] : deferred.fileSystems) hostCalls().close(handle.first);
  deferred = DiskState::Deferred{};
}

void resetDiskState() {
  DiskState& state = diskState();
  endDeferredFlushes();
  for (auto& [number, file] : state.files) {
    unmapWindow(file);
    hostCalls().close(file.fd);
  }
  if (state.directories.watcher >= 0) hostCalls().close(state.directories.watcher);
  state = DiskState{};
}

int openFile(const Bytes& path) {
  return openExisting(path, true);
}

int openFileForReading(const Bytes& path) {
  return openExisting(path, false);
}

namespace {

ChosenFile chosenAt(const std::string& hostPath) {
  ChosenFile chosen;
  chosen.hostPath = hostPath;
  struct stat entry {};
  struct stat info {};
  if (hostCalls().lstat(hostPath.c_str(), &entry) != 0) throwErrnoAsDosError(kFileNotFound);
  if (hostCalls().stat(hostPath.c_str(), &info) != 0) throwErrnoAsDosError(kFileNotFound);
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  chosen.link = S_ISLNK(entry.st_mode);
  chosen.identity = {info.st_dev, info.st_ino};
  return chosen;
}

}  // namespace

ChosenFile chooseFile(const Bytes& dosPath) {
  const Resolved resolved = resolveDosPath(dosPath);
  if (!resolved.exists) throwDosError(kFileNotFound);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  return chosenAt(resolved.hostPath);
}

ChosenFile chooseHostFile(const std::string& hostPath) {
  return chosenAt(hostPath);
}

int openChosenFile(const ChosenFile& chosen, bool forWriting) {
  const int number = freeFileNumber();
  const int mode = forWriting ? O_RDWR : O_RDONLY;
  const int fd = hostCalls().open(
      chosen.hostPath.c_str(),
      mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (chosen.link ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) {
    // A link now where the chosen entry was none.
    if (errno == ELOOP) throwDosError(kNotTheChosenFile);
    throwErrnoAsDosError(kPathFileAccessError);
  }
  struct stat info {};
  if (hostCalls().fstat(fd, &info) != 0 ||
      FileIdentity{info.st_dev, info.st_ino} != chosen.identity) {
    hostCalls().close(fd);
    throwDosError(kNotTheChosenFile);
  }
  keepOnlyRegular(fd);
  // Read-only holds for the superuser too, as DOS has it.
  if (forWriting && (info.st_mode & 0222) == 0) {
    hostCalls().close(fd);
    throwDosError(kPermissionDenied);
  }
  return registerFile(number, fd, true, forWriting, chosen.hostPath);
}

FileIdentity identityOfFile(int file) {
  struct stat info {};
  if (hostCalls().fstat(openFileOf(file).fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  return {info.st_dev, info.st_ino};
}

unsigned ownerOfFile(int file) {
  struct stat info {};
  if (hostCalls().fstat(openFileOf(file).fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  return info.st_uid;
}

int createFile(const Bytes& path) {
  const int number = freeFileNumber();
  const Resolved resolved = resolveDosPath(path);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  int fd = -1;
  if (resolved.exists) {
    checkReplaceable(resolved.hostPath);
    fd = hostCalls().open(resolved.hostPath.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
    keepOnlyRegular(fd);
    if (hostCalls().ftruncate(fd, 0) != 0) {
      const int error = errno;
      hostCalls().close(fd);
      throw DosError(DiskError{numberOfHostError(error, kDeviceIoError), error, resolved.hostPath});
    }
  } else {
    const std::string hostPath = newEntryPath(resolved);
    fd = distrustKeptDirectoriesAfter(hostCalls().open(
        hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
    if (!hasAlias(resolved.parentHost, baseName(hostPath), resolved.dosName)) {
      hostCalls().close(fd);
      removeHost(hostPath);
      throwDosError(kPathFileAccessError);
    }
    return registerFile(number, fd, false, true, hostPath);
  }
  return registerFile(number, fd, false, true, resolved.hostPath);
}

std::size_t readSpan(int file, std::int64_t offset, char* data, std::size_t count) {
  const OpenFile& open = openFileOf(file);
  if (!open.readable) throwDosError(kPermissionDenied);
  if (offset < 0) throwDosError(kIllegalFunctionCall);
  return readRaw(open, offset, data, count);
}

void readBytesInto(int file, std::int64_t offset, std::size_t count, Bytes& buffer) {
  buffer.resize(count);
  try {
    buffer.resize(readSpan(file, offset, buffer.data(), count));
  } catch (const DosError&) {
    buffer.clear();
    throw;
  }
}

Bytes readBytes(int file, std::int64_t offset, std::size_t count) {
  Bytes buffer;
  readBytesInto(file, offset, count, buffer);
  return buffer;
}

void writeSpan(int file, std::int64_t offset, const char* data, std::size_t count) {
  writeAll(openFileOf(file), offset, data, count);
}

namespace {

// Changes are written through mappings of this much of the file at a time.
constexpr std::int64_t kMappedWindowBytes = std::int64_t{4} << 20;
// Spans at least this large are made writable in one call before they are
// written, rather than a page fault at a time.
constexpr std::size_t kPrefaultBytes = std::size_t{64} << 10;
#if !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// A write through a mapping that finds the file cut short, or no room for a
// page the host must allocate, raises SIGBUS; while places are written the
// handler jumps back to report it instead.
sigjmp_buf* volatile placesJump = nullptr;
// The handler is in place while any window is mapped.
int mappedWindows = 0;
struct sigaction busBefore {};

void onBusError(int signal, siginfo_t* info, void* context) {
  if (placesJump != nullptr) siglongjmp(*placesJump, 1);
  // Not ours: as if the handler had never been there.
  sigaction(SIGBUS, &busBefore, nullptr);
  if ((busBefore.sa_flags & SA_SIGINFO) != 0 && busBefore.sa_sigaction != nullptr) {
    busBefore.sa_sigaction(signal, info, context);
  } else if (busBefore.sa_handler != SIG_IGN && busBefore.sa_handler != SIG_DFL) {
    busBefore.sa_handler(signal);
  }
  // Returning retries the access, which now meets the earlier handling.
}

void unmapWindow(OpenFile& file) {
  if (file.mapped == nullptr) return;
  hostCalls().munmap(file.mapped, file.mappedSize);
  file.mapped = nullptr;
  if (--mappedWindows == 0) sigaction(SIGBUS, &busBefore, nullptr);
}

// Maps the window of the file that holds [start, end): false where the host
// will not map it, or when the file ends before end.
enum class Window { Mapped, Unmappable, Cut };
Window mapWindow(OpenFile& file, std::int64_t start, std::int64_t end) {
  if (file.mapped != nullptr && start >= file.mappedStart &&
      end <= file.mappedStart + static_cast<std::int64_t>(file.mappedSize)) {
    return Window::Mapped;
  }
  unmapWindow(file);
  struct stat info {};
  if (hostCalls().fstat(file.fd, &info) != 0) return Window::Unmappable;
  if (info.st_size < end) return Window::Cut;
  const std::int64_t from = start / kMappedWindowBytes * kMappedWindowBytes;
  const std::int64_t to =
      std::min<std::int64_t>(info.st_size, std::max(end, from + kMappedWindowBytes));
  const auto size = static_cast<std::size_t>(to - from);
  void* memory = hostCalls().mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.fd, from);
  if (memory == MAP_FAILED) return Window::Unmappable;
  if (mappedWindows++ == 0) {
    struct sigaction handler {};
    handler.sa_sigaction = onBusError;
    handler.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGBUS, &handler, &busBefore);
  }
  file.mapped = static_cast<char*>(memory);
  file.mappedStart = from;
  file.mappedSize = size;
  return Window::Mapped;
}

// The copying itself, out of the frame that the jump returns to; done
// counts the places written. mapped holds the file from mappedStart on.
// False when check refused the place at done.
[[gnu::noinline]] bool copyToPlaces(char* mapped, std::int64_t mappedStart,
                                    const std::int64_t* places, std::size_t count,
                                    const char* bytes, std::size_t size, const PlaceCheck& check,
                                    volatile std::size_t& done) {
  for (std::size_t i = 0; i < count; ++i) {
    char* at = mapped + (places[i] - mappedStart);
    if (check.stillThere != nullptr && !check.stillThere(at, check.context)) return false;
    std::memcpy(at, bytes, size);
    done = i + 1;
  }
  return true;
}

// Writes the places through the mapping; false when a page could not be
// written (SIGBUS). written: how many of them were; refused: check
// stopped it.
bool writeMapped(OpenFile& file, std::int64_t spanStart, std::size_t spanSize,
                 const std::int64_t* places, std::size_t count, const char* bytes, std::size_t size,
                 const PlaceCheck& check, std::size_t& written, bool& refused) {
  if (spanSize >= kPrefaultBytes) {
    // From the page the span begins in (the window begins on a page).
    const std::int64_t first = spanStart / 4096 * 4096;
    hostCalls().madvise(file.mapped + (first - file.mappedStart),
                        static_cast<std::size_t>(spanStart - first) + spanSize,
                        MADV_POPULATE_WRITE);
  }
  // In memory, so that all are right after the jump.
  volatile std::size_t done = 0;
  volatile bool whole = false;
  volatile bool accepted = true;
  sigjmp_buf jump;
  // No signal mask is saved or restored: SA_NODEFER leaves it as it was.
  if (sigsetjmp(jump, 0) == 0) {
    placesJump = &jump;
    accepted = copyToPlaces(file.mapped, file.mappedStart, places, count, bytes, size, check, done);
    whole = true;
  }
  placesJump = nullptr;
  written = done;
  refused = !accepted;
  return whole;
}

// A write through a mapping leaves setuid and setgid as they were; a write
// of the file must clear them as the host's own write would for this user.
bool mustWriteFirst(OpenFile& file) {
  if (file.privilegesChecked) return false;
  file.privilegesChecked = true;
  struct stat info {};
  if (hostCalls().fstat(file.fd, &info) != 0) return false;
  return (info.st_mode & S_ISUID) != 0 ||
         ((info.st_mode & S_ISGID) != 0 && (info.st_mode & S_IXGRP) != 0);
}

}  // namespace

PlacesWritten writeAtPlaces(int file, std::int64_t spanStart, std::size_t spanSize,
                            const std::int64_t* places, std::size_t count, const char* bytes,
                            std::size_t size, std::size_t& written, const PlaceCheck& check) {
  written = 0;
  OpenFile& open = openFileOf(file);
  if (!open.writable || !open.readable) throwDosError(kPermissionDenied);
  if (spanStart < 0) throwDosError(kIllegalFunctionCall);
  const std::int64_t spanEnd = spanStart + static_cast<std::int64_t>(spanSize);
  if (!mustWriteFirst(open)) {
    switch (mapWindow(open, spanStart, spanEnd)) {
      case Window::Cut:
        return PlacesWritten::Cut;
      case Window::Mapped: {
        open.written = true;
        bool refused = false;
        if (writeMapped(open, spanStart, spanSize, places, count, bytes, size, check, written,
                        refused)) {
          if (!refused) return PlacesWritten::All;
          // Past the end of a file cut meanwhile the mapping reads zeros.
          return fileLength(file) < places[written] + static_cast<std::int64_t>(size)
                     ? PlacesWritten::Cut
                     : PlacesWritten::Changed;
        }
        // Cut meanwhile, or no room for a page: which of the two, the
        // file's length tells.
        unmapWindow(open);
        if (fileLength(file) < spanEnd) return PlacesWritten::Cut;
        throwDosError(kDiskFull);
      }
      case Window::Unmappable:
        break;
    }
  }
  std::vector<char>& buffer = open.spanBuffer;
  buffer.resize(spanSize);
  if (readRaw(open, spanStart, buffer.data(), spanSize) < spanSize) return PlacesWritten::Cut;
  std::size_t accepted = 0;
  for (; accepted < count; ++accepted) {
    char* at = buffer.data() + (places[accepted] - spanStart);
    if (check.stillThere != nullptr && !check.stillThere(at, check.context)) break;
    std::memcpy(at, bytes, size);
  }
  writeRaw(open, spanStart, buffer.data(), spanSize);
  written = accepted;
  return accepted == count ? PlacesWritten::All : PlacesWritten::Changed;
}

std::int64_t copySpan(int from, int to, std::int64_t offset, std::int64_t length) {
  const OpenFile& source = openFileOf(from);
  OpenFile& target = openFileOf(to);
  if (!source.readable || !target.writable) throwDosError(kPermissionDenied);
  if (offset < 0 || length < 0) throwDosError(kIllegalFunctionCall);
  struct stat info {};
  if (hostCalls().fstat(source.fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  const std::int64_t end = std::min<std::int64_t>(offset + length, info.st_size);
  // Looking for holes costs much on some file systems: only a file with
  // fewer blocks than bytes can have them.
  const bool mayHaveHoles = static_cast<std::int64_t>(info.st_blocks) * 512 < info.st_size;
  bool inKernel = true;
  std::vector<char> buffer;
  for (std::int64_t at = offset; at < end;) {
    // Only the data is copied; a hole is skipped.
    off_t data = mayHaveHoles ? hostCalls().lseek(source.fd, at, SEEK_DATA) : at;
    if (data < 0) {
      if (errno == ENXIO) break;  // a hole to the end
      data = at;                  // no hole information here
    }
    if (data >= end) break;
    off_t hole = mayHaveHoles ? hostCalls().lseek(source.fd, data, SEEK_HOLE) : end;
    if (hole < 0 || hole > end) hole = end;
    off_t in = data;
    off_t out = data;
    while (in < hole) {
      const auto want = static_cast<std::size_t>(hole - in);
      ssize_t done = -1;
      if (inKernel) {
        done = hostCalls().copyFileRange(source.fd, &in, target.fd, &out, want, 0);
        if (done < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP || errno == EBADF)) {
          inKernel = false;
          continue;
        }
      } else {
        buffer.resize(std::size_t{1} << 20);
        done = hostCalls().pread(source.fd, buffer.data(), std::min(want, buffer.size()), in);
        if (done > 0) {
          writeRaw(target, out, buffer.data(), static_cast<std::size_t>(done));
          in += done;
          out += done;
        }
      }
      if (done < 0) {
        if (errno == EINTR) continue;
        throwErrnoAsDosError(kDeviceIoError);
      }
      if (done == 0) break;  // the source ended meanwhile
      target.written = true;
    }
    if (in < hole) break;
    at = hole;
  }
  // A hole at the end still gives the copy its length.
  struct stat copied {};
  if (hostCalls().fstat(target.fd, &copied) != 0) throwErrnoAsDosError(kDeviceIoError);
  if (copied.st_size < offset + length && hostCalls().ftruncate(target.fd, offset + length) != 0) {
    throwErrnoAsDosError(kDeviceIoError);
  }
  target.written = true;
  return std::max<std::int64_t>(end - offset, 0);
}

void writeNext(int file, const Bytes& bytes) {
  writeNext(file, bytes.data(), bytes.size());
}

void writeNext(int file, const char* data, std::size_t count) {
  OpenFile& open = openFileOf(file);
  writeAll(open, open.position, data, count);
  open.position += static_cast<std::int64_t>(count);
}

void writeLine(int file, const Bytes& text) {
  writeNext(file, text + "\r\n");
}

std::int64_t fileLength(int file) {
  struct stat info {};
  if (hostCalls().fstat(openFileOf(file).fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  return static_cast<std::int64_t>(info.st_size);
}

void closeFile(int file) {
  auto& files = diskState().files;
  const auto found = files.find(file);
  if (found == files.end()) throwDosError(kBadFileNumber);
  unmapWindow(found->second);
  const OpenFile open = found->second;
  files.erase(found);
  DiskError failure = open.written ? syncFailure(open) : DiskError{};
  if (hostCalls().close(open.fd) != 0 && !failure.failed() && errno != EINTR) {
    failure = hostFailure(kDeviceIoError, open.hostPath);
  }
  if (failure.failed()) throw DosError(failure);
}

void closeAll() {
  DiskError failure;
  while (!diskState().files.empty()) {
    try {
      closeFile(diskState().files.begin()->first);
    } catch (const DosError& error) {
      if (!failure.failed()) failure = error.failure;
    }
  }
  if (failure.failed()) throw DosError(failure);
}

unsigned newFilePermissions() {
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

void copyFileMetadataOf(int fromFile, int toFile, unsigned mask) {
  copyFileMetadata(openFileOf(fromFile).fd, openFileOf(toFile).fd, static_cast<mode_t>(mask));
}

void startWriteBack(int file, std::int64_t offset, std::int64_t length) {
  const auto& files = diskState().files;
  const auto found = files.find(file);
  if (found == files.end() || offset < 0 || length <= 0) return;
#if defined(SYNC_FILE_RANGE_WRITE)
  hostCalls().syncFileRange(found->second.fd, offset, length, SYNC_FILE_RANGE_WRITE);
#endif
}

bool checkFileTarget(const Bytes& path, bool hiddenAllowed) {
  const Resolved resolved = resolveDosPath(path);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  if (resolved.exists) {
    checkReplaceable(resolved.hostPath, hiddenAllowed);
    return true;
  }
  newEntryPath(resolved);
  return false;
}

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
    return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
  } catch (const DosError&) {
    return false;
  }
}

DerivedTarget derivedTargetOf(const Bytes& dosPath, const Bytes& chosenHostName) {
  const Resolved resolved = resolveDosPath(dosPath);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  DerivedTarget target = derivedTargetIn(resolved.parentHost, resolved.dosName, chosenHostName);
  target.dosPath = dosPath;
  return target;
}

DerivedTarget derivedTargetIn(const std::string& hostDirectory, const Bytes& alias,
                              const Bytes& chosenHostName) {
  const auto table = directoryTable(hostDirectory);
  if (!table) throwDosError(kPathNotFound);
  DerivedTarget target;
  target.dosPath = alias;
  target.alias = upperAscii(alias);
  target.hiddenAllowed = isHiddenHostName(chosenHostName);
  const std::size_t match = entryWithAlias(*table, target.alias);
  if (match != kNoEntry) {
    target.exists = true;
    target.hostName = table->names[match];
    target.hostPath = joinHost(hostDirectory, target.hostName);
    return target;
  }
  if (!isValidDosName(target.alias)) throwDosError(kBadFileName);
  const Bytes name = derivedHostName(*table, chosenHostName, target.alias);
  if (name.empty()) return target;
  target.hostName = name;
  target.hostPath = joinHost(hostDirectory, name);
  return target;
}

namespace {

// One directory in an open one, never through a link; made (mode 0700)
// where it is missing when made is given, which gets the directory it was
// made in. -1 with errno set: ELOOP for a link or anything but a directory,
// EACCES where it was to be made in a read-only directory.
int enterDirectory(int parent, const std::string& parentPath, const std::string& name,
                   std::vector<std::string>* made) {
  if (name == "." || name == "..") {
    errno = ELOOP;
    return -1;
  }
  int fd = hostCalls().openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  struct stat info {};
  if (fd < 0 && errno == ENOENT && made != nullptr) {
    if (hostCalls().fstat(parent, &info) != 0 || isReadOnly(parentPath, info)) {
      errno = EACCES;
      return -1;
    }
    if (distrustKeptDirectoriesAfter(hostCalls().mkdirat(parent, name.c_str(), 0700)) == 0) {
      made->push_back(parentPath);
    } else if (errno != EEXIST) {
      return -1;
    }
    fd = hostCalls().openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  }
  if (fd < 0) return -1;
  if (hostCalls().fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
    hostCalls().close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

// A directory of backups, opened for lookups from the root down, each
// directory on the way entered as enterDirectory enters it; -1 with errno
// set (ENOENT for a missing one).
int openDirectoryWithoutLinks(const std::string& hostDirectory, std::vector<std::string>* made) {
  if (hostDirectory.empty() || hostDirectory[0] != '/') {
    errno = ENOENT;
    return -1;
  }
  int fd = hostCalls().open("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  std::string walked = "/";
  for (std::size_t at = 1; fd >= 0 && at < hostDirectory.size();) {
    const std::size_t end = std::min(hostDirectory.find('/', at), hostDirectory.size());
    const std::string name = hostDirectory.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    const int next = enterDirectory(fd, walked, name, made);
    const int error = errno;
    hostCalls().close(fd);
    errno = error;
    fd = next;
    walked = joinHost(walked, name);
  }
  return fd;
}

// A link or a file on the way of a directory of backups is no directory.
[[noreturn]] void throwDirectoryFailure(const std::string& hostDirectory) {
  const int error = errno;
  const int number = error == ELOOP || error == ENOTDIR
                         ? kPathFileAccessError
                         : numberOfHostError(error, kPathFileAccessError);
  throw DosError(DiskError{number, error, hostDirectory});
}

}  // namespace

DerivedTarget hostTargetIn(const std::string& hostDirectory, const Bytes& hostName,
                           const Bytes& chosenHostName) {
  DerivedTarget target;
  // No DOS path: it may lie outside drive C:, and its name is no DOS name.
  target.hostNamed = true;
  target.hostName = hostName;
  target.hiddenAllowed = isHiddenHostName(chosenHostName);
  if (hostName.empty() || hostName.find('/') != Bytes::npos) throwDosError(kBadFileName);
  const int fd = openDirectoryWithoutLinks(hostDirectory, nullptr);
  if (fd < 0 && errno != ENOENT) throwDirectoryFailure(hostDirectory);
  target.hostPath = joinHost(hostDirectory, hostName);
  if (fd < 0) return target;
  struct stat info {};
  target.exists = hostCalls().fstatat(fd, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  hostCalls().close(fd);
  return target;
}

void makeHostDirectories(const std::string& hostDirectory) {
  std::vector<std::string> made;
  const int fd = openDirectoryWithoutLinks(hostDirectory, &made);
  if (fd < 0) throwDirectoryFailure(hostDirectory);
  struct stat info {};
  const bool readOnly = hostCalls().fstat(fd, &info) != 0 || isReadOnly(hostDirectory, info);
  hostCalls().close(fd);
  // Each new directory's name on the disk, before a backup goes into it.
  for (const std::string& parent : made) syncDirectory(parent);
  if (readOnly) throwDosError(kPermissionDenied);
}

Bytes aliasOfHostEntry(const std::string& hostDirectory, const Bytes& hostName) {
  const auto table = directoryTable(hostDirectory);
  if (!table) return {};
  const std::size_t match = entryNamed(*table, hostName);
  return match == kNoEntry ? Bytes() : aliasOfEntry(*table, match);
}

void checkTargetReplaceable(const DerivedTarget& target) {
  if (target.exists) checkReplaceable(target.hostPath, target.hiddenAllowed);
}

EntryKind entryKindOfTarget(const DerivedTarget& target) {
  struct stat info {};
  if (target.hostPath.empty() || hostCalls().lstat(target.hostPath.c_str(), &info) != 0)
    return EntryKind::None;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Special;
}

bool targetIsFile(const DerivedTarget& target, int file) {
  struct stat named {};
  struct stat opened {};
  return !target.hostPath.empty() && hostCalls().stat(target.hostPath.c_str(), &named) == 0 &&
         hostCalls().fstat(openFileOf(file).fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

Bytes firstBytesOfTarget(const DerivedTarget& target, std::size_t count) {
  if (target.hostPath.empty()) return {};
  const int fd = hostCalls().open(target.hostPath.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return {};
  Bytes head;
  struct stat info {};
  if (hostCalls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    head.resize(count);
    const ssize_t got = hostCalls().pread(fd, head.data(), count, 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  hostCalls().close(fd);
  return head;
}

int openTargetForReading(const DerivedTarget& target) {
  const int number = freeFileNumber();
  if (target.hostPath.empty()) throwDosError(kFileNotFound);
  const int fd = hostCalls().open(target.hostPath.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  keepOnlyRegular(fd);
  return registerFile(number, fd, true, false, target.hostPath);
}

TemporaryFile createTemporaryFile(const Bytes& directoryPath) {
  const Resolved directory = resolveDosPath(directoryPath);
  if (!directory.exists || !isDirectory(directory.hostPath)) throwDosError(kPathNotFound);
  return createTemporaryFileIn(directory.hostPath);
}

TemporaryFile createTemporaryFileIn(const std::string& hostDirectory) {
  const int number = freeFileNumber();
  if (!isDirectory(hostDirectory)) throwDosError(kPathNotFound);
  TemporaryFile temporary;
  temporary.directory = hostDirectory;
  if (canNameUnnamedFiles()) {
    const int fd = hostCalls().open(hostDirectory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      hostCalls().flock(fd, LOCK_EX | LOCK_NB);
      temporary.file = registerFile(number, fd, true, true, joinHost(hostDirectory, ""));
      return temporary;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      throwErrnoAsDosError(kPathFileAccessError);
    }
  }
  // Made where nothing is: never through a link or a file planted there.
  std::string hostPath;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    hostPath = hiddenTemporaryName(hostDirectory);
    fd = distrustKeptDirectoriesAfter(hostCalls().open(
        hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  // Held while it is in use: what nobody holds is a leftover.
  hostCalls().flock(fd, LOCK_EX | LOCK_NB);
  temporary.file = registerFile(number, fd, true, true, hostPath);
  temporary.hostPath = hostPath;
  return temporary;
}

std::size_t removeLeftoverTemporaryFiles(const std::string& hostDirectory) {
  const auto table = directoryTable(hostDirectory);
  if (!table) return 0;
  std::size_t removed = 0;
  // Only the names of the prefix, which stand together by name.
  std::vector<Bytes> names;
  const std::vector<std::uint32_t>& byName = byNameOf(*table);
  auto at = std::lower_bound(
      byName.begin(), byName.end(), kTemporaryPrefix,
      [&](std::uint32_t entry, const char* prefix) { return table->names[entry] < prefix; });
  for (; at != byName.end() && table->names[*at].starts_with(kTemporaryPrefix); ++at) {
    names.push_back(table->names[*at]);
  }
  for (const Bytes& name : names) {
    if (!isTemporaryName(name)) continue;
    const std::string path = joinHost(hostDirectory, name);
    const int fd =
        hostCalls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // Only our own, only when no run holds it, and only while the name
    // is still that file.
    if (hostCalls().fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        opened.st_uid == geteuid() && hostCalls().flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        hostCalls().lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino && removeHost(path) == 0) {
      ++removed;
    }
    hostCalls().close(fd);
  }
  return removed;
}

FileIdentity commitTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target,
                                 bool* renamed, NameFlush flush) {
  if (renamed != nullptr) *renamed = false;
  const DiskError failure = syncFailure(openFileOf(temporary.file));
  if (failure.failed()) throw DosError(failure);
  nameTemporaryFile(temporary, target);
  // The old file at the name is gone from here on.
  if (renamed != nullptr) *renamed = target.exists;
  const int file = temporary.file;
  temporary = TemporaryFile{};
  auto& files = diskState().files;
  const OpenFile open = files.at(file);
  files.erase(file);
  struct stat info {};
  FileIdentity identity;
  if (hostCalls().fstat(open.fd, &info) == 0) identity = {info.st_dev, info.st_ino};
  hostCalls().close(open.fd);
  if (flush == NameFlush::Now) syncDirectory(parentOf(target.hostPath));
  return identity;
}

int publishTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target, NameFlush flush) {
  nameTemporaryFile(temporary, target);
  // At the target's name now: a failing flush leaves it there, and the
  // caller's discardTemporaryFile only closes it.
  temporary.hostPath.clear();
  if (flush == NameFlush::Now) syncDirectory(parentOf(target.hostPath));
  const int file = temporary.file;
  temporary = TemporaryFile{};
  OpenFile& open = openFileOf(file);
  open.hostPath = target.hostPath;
  open.written = true;  // flushed when it is closed
  return file;
}

void discardTemporaryFile(TemporaryFile& temporary) {
  auto& files = diskState().files;
  const auto found = files.find(temporary.file);
  if (temporary.file != 0 && found != files.end()) {
    hostCalls().close(found->second.fd);
    files.erase(found);
  }
  if (!temporary.hostPath.empty()) removeHost(temporary.hostPath);
  temporary = TemporaryFile{};
}

bool lockFile(int file) {
  const OpenFile& open = openFileOf(file);
  if (hostCalls().flock(open.fd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK;
}

Bytes hostNameOfFile(int file) {
  const OpenFile& open = openFileOf(file);
  return baseName(open.hostPath);
}

bool fileStillAtItsName(int file) {
  const OpenFile& open = openFileOf(file);
  struct stat opened {};
  struct stat named {};
  if (hostCalls().fstat(open.fd, &opened) != 0 ||
      hostCalls().stat(open.hostPath.c_str(), &named) != 0)
    return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

ChangeRecord changeRecordOf(int file) {
  const OpenFile& open = openFileOf(file);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(fnv1a64(baseName(open.hostPath))));
  // A hash keeps the record's name short however long the file's is.
  return {joinHost(parentOf(open.hostPath), ".swaptex-unfinished-" + std::string(hash)),
          "A change of this file did not finish:\n" + baseName(open.hostPath) + "\n",
          {},
          {}};
}

// The line of a record that names where the backup went, when not beside
// the file.
constexpr std::string_view kBackupPathLine = "backup-path ";

RecordFound findChangeRecord(const ChangeRecord& record, unsigned fileOwner) {
  RecordFound found;
  const int fd =
      hostCalls().open(record.hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    // Something there that cannot be read is nobody's record to ignore.
    if (errno == ENOENT || errno == ENOTDIR) return found;
    struct stat info {};
    found.present = hostCalls().lstat(record.hostPath.c_str(), &info) == 0;
    found.foreign = found.present;
    found.unreadable = found.present;
    found.owner = found.present ? info.st_uid : 0;
    return found;
  }
  struct stat info {};
  // Room for a file's name and a backup's whole path.
  std::string content(16384, '\0');
  ssize_t got = -1;
  if (hostCalls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    got = hostCalls().read(fd, content.data(), content.size());
  hostCalls().close(fd);
  if (got < 0) {
    // Not read (no plain file, or a failing disk): still no record to ignore.
    found.present = true;
    found.foreign = true;
    found.unreadable = true;
    found.owner = info.st_uid;
    return found;
  }
  content.resize(static_cast<std::size_t>(got));
  // A record of another name with the same hash is not this file's.
  if (!content.starts_with(record.text)) return found;
  found.present = true;
  found.owner = info.st_uid;
  found.foreign = info.st_uid != geteuid() && info.st_uid != fileOwner && info.st_uid != 0;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(content.c_str() + record.text.size(), "backup %llu %llu", &device, &inode) == 2) {
    found.backup = {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
  }
  // The last line, to the end: a path may hold a line break.
  const std::string_view rest = std::string_view(content).substr(record.text.size());
  const std::size_t line = rest.find(kBackupPathLine);
  if (line != std::string_view::npos && (line == 0 || rest[line - 1] == '\n') &&
      rest.ends_with('\n')) {
    const std::string_view path = rest.substr(line + kBackupPathLine.size());
    found.backupPath = path.substr(0, path.size() - 1);
  }
  return found;
}

bool changeRecorded(const ChangeRecord& record) {
  return findChangeRecord(record, geteuid()).present;
}

void writeChangeRecord(const ChangeRecord& record) {
  const std::string& path = record.hostPath;
  std::string text = record.text;
  if (record.backup.inode != 0) {
    text += "backup " + std::to_string(record.backup.device) + " " +
            std::to_string(record.backup.inode) + "\n";
  }
  if (!record.backupPath.empty()) text += std::string(kBackupPathLine) + record.backupPath + "\n";
  // Whatever is there is no record of this file; it may be a hard link to
  // another file, which emptying would lose.
  removeHost(path);
  // Readable by all, so that another user's run of a shared file sees it.
  const int fd = distrustKeptDirectoriesAfter(hostCalls().open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  const ssize_t wrote = hostCalls().write(fd, text.data(), text.size());
  // A short write without an error is a full disk.
  DiskError failure;
  if (wrote < 0) {
    failure = hostFailure(kDeviceIoError, path);
  } else if (static_cast<std::size_t>(wrote) < text.size()) {
    failure = DiskError{kDiskFull, ENOSPC, path};
  }
  if (!failure.failed() && diskState().deferred.active) {
    deferFlushOfDescriptor(fd, path);
  } else if (!failure.failed()) {
    if (hostCalls().fsync(fd) != 0)
      failure = hostFailure(kDeviceIoError, path, DiskCall::FlushFile);
  }
  hostCalls().close(fd);
  if (failure.failed()) {
    removeHost(path);
    throw DosError(failure);
  }
  syncDirectory(parentOf(path));
}

void removeChangeRecord(const ChangeRecord& record) {
  if (removeHost(record.hostPath) != 0) {
    if (errno == ENOENT) return;
    throwErrnoAsDosError(kPathFileAccessError);
  }
  syncDirectory(parentOf(record.hostPath));
}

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
      const std::size_t match = entryWithAlias(*table, upperAscii(aliases[i]));
      if (match != kNoEntry) names[i] = table->names[match];
    }
  } catch (const DosError&) {
    // A directory that cannot be reached names nothing.
  }
  return names;
}

int attributeOf(const Bytes& path) {
  const Resolved resolved = resolveDosPath(path);
  if (!resolved.exists) throwDosError(kFileNotFound);
  if (resolved.isRoot) return kAttributeDirectory;
  struct stat info {};
  if (hostCalls().stat(resolved.hostPath.c_str(), &info) != 0) throwDosError(kFileNotFound);
  int attribute = isHiddenHostName(resolved.hostName) ? kAttributeHidden : 0;
  if (S_ISDIR(info.st_mode)) return kAttributeDirectory | attribute;
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  if (isReadOnly(resolved.hostPath, info)) attribute |= kAttributeReadOnly;
  return attribute;
}

Bytes currentDirectory(char drive) {
  checkDrive(drive == 0 ? 'C' : drive);
  return formatDosPath(currentDosComponents());
}

std::string hostPathOf(const Bytes& dosPath) {
  const Resolved resolved = resolveDosPath(dosPath);
  return resolved.exists ? resolved.hostPath : newEntryPath(resolved);
}

Bytes dosPathOfHost(const std::string& hostPath) {
  std::vector<Bytes> components;
  if (!dosComponentsOfHost(hostPath, components)) throwDosError(kPathNotFound);
  return formatDosPath(components);
}

std::string currentHostDirectory() {
  const DiskState& state = diskState();
  if (!state.currentHostOverride.empty()) return state.currentHostOverride;
  char* cwd = hostCalls().getcwd(nullptr, 0);
  if (cwd == nullptr) return rootDirectory();
  std::string out = cwd;
  free(cwd);
  return out;
}

}  // namespace swaptex
