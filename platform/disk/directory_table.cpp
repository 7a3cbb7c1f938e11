// One listing of a host directory as the DOS view keeps it: its entries,
// their aliases and the orders that make a lookup a binary search, and how
// a watched listing follows the names the host told of.
#include "platform/disk/disk_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

namespace {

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

}  // namespace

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

namespace {

std::size_t bytesOf(const Bytes& text) {
  return sizeof(Bytes) + (text.capacity() >= sizeof(Bytes) ? text.capacity() + 1 : 0);
}

}  // namespace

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

namespace {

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

}  // namespace

const std::vector<std::uint32_t>& byNameOf(const DirectoryTable& table) {
  return orderOf(table.names, table.byName, table.byNameMade);
}

const std::vector<std::uint32_t>& byAliasOf(const DirectoryTable& table) {
  return orderOf(table.aliases, table.byAlias, table.byAliasMade);
}

std::size_t entryNamed(const DirectoryTable& table, const Bytes& name) {
  return entryByKey(table.names, byNameOf(table), name);
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace swaptex
