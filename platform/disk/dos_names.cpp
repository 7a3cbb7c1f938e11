#include "platform/disk/dos_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace swaptex {

namespace {

constexpr std::string_view kDosPunctuation = "_^$~!{}()@'`";
constexpr std::string_view kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kPrefixLength = 5;
constexpr std::size_t kStemLength = 8;

bool allDosChars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return isDosNameChar(c); });
}

// The plain alias, or "" when the name must be hashed.
Bytes plainAlias(const Bytes& hostName) {
  if (hostName.size() > 12) return "";  // most long names, without a copy
  const Bytes upper = upperAscii(hostName);
  return isValidDosName(upper) ? upper : Bytes();
}

std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// How a hashed name is split: the stem as the host spells it (leading dots
// kept; a view into the name, which outlives its parts), where in it the key
// that picks the slot begins (past those dots), and the alias extension.
struct HashedParts {
  std::string_view hostStem;
  std::size_t keyStart = 0;
  Bytes extension;
};

std::string_view keyOf(const HashedParts& parts) {
  return parts.hostStem.substr(parts.keyStart);
}

HashedParts hashedParts(const Bytes& hostName) {
  const std::size_t start = std::min(hostName.find_first_not_of('.'), hostName.size());
  const std::string_view whole = hostName;
  const std::string_view name = whole.substr(start);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {whole, start, ""};
  const std::string_view lastExtension = name.substr(dot + 1);
  const Bytes upperExtension = upperAscii(Bytes(lastExtension));
  if (!upperExtension.empty() && upperExtension.size() <= 3 && allDosChars(upperExtension)) {
    return {whole.substr(0, start + dot), start, upperExtension};
  }
  Bytes extension;
  for (char c : upperExtension) {
    if (extension.size() < 3 && isDosNameChar(c)) extension += c;
  }
  return {whole, start, extension};
}

Bytes prefixOf(std::string_view key) {
  Bytes prefix;
  for (char c : key) {
    if (prefix.size() == kPrefixLength) break;
    if (c == ' ' || c == '.') continue;
    const char upper = upperAscii(c);
    prefix += isDosNameChar(upper) ? upper : '_';
  }
  return prefix.empty() ? Bytes("_") : prefix;
}

Bytes aliasStem(const Bytes& alias) {
  return alias.substr(0, alias.find('.'));
}

// PREFIX~HASH: the stem of a hashed alias, or of a name spelled like one.
bool looksHashed(const Bytes& stem) {
  const std::size_t tilde = stem.rfind('~');
  if (tilde == Bytes::npos || tilde == 0) return false;
  const std::size_t digits = stem.size() - tilde - 1;
  return digits >= kMinHashDigits && digits <= kMaxHashDigits &&
         std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, stem.end(),
                     [](char c) { return kBase36.find(c) != std::string_view::npos; });
}

// The slots of one alias prefix at one hash length that hashed groups hold.
// A bitset up to four digits (1.7M slots, 210 KB); a set beyond, where no
// directory holds more than a sliver of the slots.
struct SlotTable {
  std::uint32_t size = 0;
  std::uint32_t held = 0;
  std::vector<std::uint64_t> words;
  std::unordered_set<std::uint32_t> sparse;
};

constexpr int kMaxBitsetDigits = 4;

SlotTable makeSlotTable(int digits) {
  SlotTable table;
  table.size = hashSlots(digits);
  if (digits <= kMaxBitsetDigits) table.words.assign((table.size + 63) / 64, 0);
  return table;
}

void holdSlot(SlotTable& table, std::uint32_t slot) {
  if (table.words.empty()) {
    table.sparse.insert(slot);
  } else {
    table.words[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }
  ++table.held;
}

// The first slot in [from, to) that no group holds, or to. Whole words of
// held slots are skipped at once: a full run of a prefix is probed often.
std::uint32_t nextFreeSlot(const SlotTable& table, std::uint32_t from, std::uint32_t to) {
  if (table.words.empty()) {
    while (from < to && table.sparse.contains(from)) ++from;
    return from;
  }
  while (from < to) {
    const std::uint64_t free = ~table.words[from / 64] >> (from % 64);
    if (free != 0) return std::min(to, from + static_cast<std::uint32_t>(std::countr_zero(free)));
    from = (from / 64 + 1) * 64;
  }
  return to;
}

// Tables by prefix and hash length (the length as the last character).
using SlotTables = std::unordered_map<Bytes, SlotTable>;

SlotTable& slotTableOf(SlotTables& tables, const Bytes& prefix, int digits) {
  const Bytes id = prefix + static_cast<char>('0' + digits);
  auto at = tables.find(id);
  if (at == tables.end()) at = tables.emplace(id, makeSlotTable(digits)).first;
  return at->second;
}

Bytes assembleAlias(const Bytes& prefix, std::uint32_t slot, int digits, const Bytes& extension) {
  Bytes alias = prefix;
  alias += '~';
  alias += hashDigits(slot, digits);
  if (!extension.empty()) {
    alias += '.';
    alias += extension;
  }
  return alias;
}

struct AliasEntry {
  Bytes alias;
  bool hashed = false;
  HashedParts parts;
};

// The plain aliases that look hashed: the only ones a hashed alias can meet.
using LookalikeAliases = std::unordered_set<Bytes>;

// The first slot from home on, wrapping, that no group holds and where no
// plain name has an alias a member of the layer would get; size when none.
std::uint32_t freeSlotFor(const SlotTable& table, std::uint32_t home, const Bytes& prefix,
                          int digits, const std::vector<int>& layer,
                          const std::vector<AliasEntry>& entries,
                          const LookalikeAliases& lookalikes) {
  if (table.held == table.size) return table.size;
  const std::pair<std::uint32_t, std::uint32_t> runs[] = {{home, table.size}, {0, home}};
  for (const auto& [from, to] : runs) {
    for (std::uint32_t slot = nextFreeSlot(table, from, to); slot < to;
         slot = nextFreeSlot(table, slot + 1, to)) {
      const bool blocked =
          !lookalikes.empty() && std::any_of(layer.begin(), layer.end(), [&](int index) {
            return lookalikes.contains(
                assembleAlias(prefix, slot, digits, entries[index].parts.extension));
          });
      if (!blocked) return slot;
    }
  }
  return table.size;
}

// Places one layer of a group (members with distinct extensions) at the
// first free slot from the key's own, moving the layer as a whole; when the
// prefix has no slot left, at the next hash length with a shorter prefix.
void placeLayer(const std::vector<int>& layer, std::string_view key, SlotTables& tables,
                const LookalikeAliases& lookalikes, std::vector<AliasEntry>& entries) {
  const Bytes prefix = prefixOf(key);
  const std::uint32_t hash = fnv1a(key);
  for (int digits = kMinHashDigits; digits <= kMaxHashDigits; ++digits) {
    const Bytes shortPrefix = prefix.substr(0, kStemLength - 1 - static_cast<std::size_t>(digits));
    SlotTable& table = slotTableOf(tables, shortPrefix, digits);
    const std::uint32_t slot =
        freeSlotFor(table, hash % table.size, shortPrefix, digits, layer, entries, lookalikes);
    if (slot == table.size) continue;
    holdSlot(table, slot);
    for (int index : layer) {
      AliasEntry& entry = entries[index];
      entry.alias = assembleAlias(shortPrefix, slot, digits, entry.parts.extension);
    }
    return;
  }
}

std::vector<AliasEntry> buildAliasTable(const std::vector<Bytes>& hostNames) {
  std::vector<AliasEntry> entries(hostNames.size());
  std::vector<int> order(hostNames.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return hostNames[a] < hostNames[b]; });

  // Plain aliases first: the byte-wise smallest of several names with one
  // plain alias keeps it (order is sorted, so the first one seen).
  std::unordered_set<Bytes> plains;
  LookalikeAliases lookalikes;
  std::vector<int> hashedNames;
  for (int index : order) {
    const Bytes& name = hostNames[index];
    Bytes plain = isHiddenHostName(name) ? Bytes() : plainAlias(name);
    if (!plain.empty() && plains.insert(plain).second) {
      if (looksHashed(aliasStem(plain))) lookalikes.insert(plain);
      entries[index].alias = std::move(plain);
    } else {
      entries[index].hashed = true;
      entries[index].parts = hashedParts(name);
      hashedNames.push_back(index);
    }
  }

  // Then the hashed names by group: one host stem each, visible ones first
  // so hidden files (our own temporary files among them) never shift a
  // visible alias; inside a group the members stay in name order.
  auto groupBefore = [&](int a, int b) {
    const std::string_view stemA = entries[a].parts.hostStem;
    const std::string_view stemB = entries[b].parts.hostStem;
    const bool hiddenA = stemA.starts_with('.');
    return hiddenA != stemB.starts_with('.') ? !hiddenA : stemA < stemB;
  };
  // Name order mostly is group order already.
  if (!std::is_sorted(hashedNames.begin(), hashedNames.end(), groupBefore)) {
    std::stable_sort(hashedNames.begin(), hashedNames.end(), groupBefore);
  }
  SlotTables tables;
  std::vector<std::vector<int>> layers;
  std::vector<int> byExtension;
  for (auto first = hashedNames.begin(); first != hashedNames.end();) {
    const auto last = std::find_if(first + 1, hashedNames.end(), [&](int index) {
      return entries[index].parts.hostStem != entries[*first].parts.hostStem;
    });
    // Members that would share an alias inside the group (extensions that
    // differ only in case) go to further layers, which probe on from the
    // same home slot. The layers keep their storage from group to group.
    for (std::vector<int>& layer : layers) layer.clear();
    std::size_t layerCount = 0;
    byExtension.assign(first, last);
    std::sort(byExtension.begin(), byExtension.end(), [&](int a, int b) {
      const int byText = entries[a].parts.extension.compare(entries[b].parts.extension);
      return byText != 0 ? byText < 0 : hostNames[a] < hostNames[b];
    });
    for (std::size_t i = 0, layer = 0; i < byExtension.size(); ++i) {
      const bool repeat = i > 0 && entries[byExtension[i]].parts.extension ==
                                       entries[byExtension[i - 1]].parts.extension;
      layer = repeat ? layer + 1 : 0;
      if (layer == layers.size()) layers.emplace_back();
      layers[layer].push_back(byExtension[i]);
      layerCount = std::max(layerCount, layer + 1);
    }
    const std::string_view key = keyOf(entries[*first].parts);
    for (std::size_t layer = 0; layer < layerCount; ++layer) {
      placeLayer(layers[layer], key, tables, lookalikes, entries);
    }
    first = last;
  }
  return entries;
}

Bytes lastExtension(const Bytes& hostName) {
  const std::size_t dot = hostName.rfind('.');
  return dot == Bytes::npos || dot == 0 ? Bytes() : hostName.substr(dot + 1);
}

// The extension in the case of the first sample that has letters in its
// own: upper-case when all of them are, else lower-case.
Bytes extensionInCaseOf(const Bytes& extension, const std::vector<Bytes>& samples) {
  for (const Bytes& sample : samples) {
    const bool hasLetter = std::any_of(sample.begin(), sample.end(),
                                       [](char c) { return upperAscii(c) != lowerAscii(c); });
    if (!hasLetter) continue;
    const bool allUpper =
        std::none_of(sample.begin(), sample.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return allUpper ? upperAscii(extension) : lowerAscii(extension);
  }
  return lowerAscii(extension);
}

Bytes withExtension(const Bytes& stem, const Bytes& extension) {
  return extension.empty() ? stem : stem + "." + extension;
}

// Whether a new entry candidate beside hostNames (whose aliases are given)
// gets alias and leaves every other alias where it was.
bool fitsIn(const std::vector<Bytes>& hostNames, const std::vector<Bytes>& aliases,
            const Bytes& candidate, const Bytes& alias) {
  if (candidate.empty() ||
      std::find(hostNames.begin(), hostNames.end(), candidate) != hostNames.end()) {
    return false;
  }
  std::vector<Bytes> withCandidate = hostNames;
  withCandidate.push_back(candidate);
  const std::vector<Bytes> after = computeAliases(withCandidate);
  return after.back() == alias && std::equal(aliases.begin(), aliases.end(), after.begin());
}

// One field of a wildcard template, or of an alias, padded with blanks.
void fillField(std::string_view text, bool isPattern, char* field, std::size_t width) {
  std::size_t at = 0;
  for (char c : text) {
    if (at == width) break;
    if (isPattern && c == '*') {
      while (at < width) field[at++] = '?';
      break;
    }
    field[at++] = upperAscii(c);
  }
  while (at < width) field[at++] = ' ';
}

std::array<char, 11> templateOf(const Bytes& text, bool isPattern) {
  std::array<char, 11> fields{};
  const std::size_t dot = text.find('.');
  const std::string_view all(text);
  fillField(all.substr(0, dot), isPattern, fields.data(), 8);
  fillField(dot == Bytes::npos ? std::string_view() : all.substr(dot + 1), isPattern,
            fields.data() + 8, 3);
  return fields;
}

}  // namespace

bool isDosNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kDosPunctuation.find(c) != std::string_view::npos;
}

bool isHiddenHostName(const Bytes& hostName) {
  return !hostName.empty() && hostName[0] == '.';
}

bool isReservedDeviceName(const Bytes& stem) {
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CLOCK$") {
    return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool isValidDosName(const Bytes& name) {
  const std::size_t dot = name.find('.');
  const Bytes stem = name.substr(0, dot);
  if (stem.empty() || stem.size() > 8 || !allDosChars(stem)) return false;
  if (dot != Bytes::npos) {
    const Bytes extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 3 || !allDosChars(extension)) return false;
  }
  return !isReservedDeviceName(stem);
}

std::uint32_t fnv1a32(const Bytes& bytes) {
  return fnv1a(bytes);
}

std::uint32_t hashSlots(int digits) {
  std::uint32_t slots = 1;
  for (int i = 0; i < digits; ++i) slots *= 36;
  return slots;
}

Bytes hashDigits(std::uint32_t slot, int digits) {
  Bytes out(static_cast<std::size_t>(digits), '0');
  for (auto at = out.rbegin(); at != out.rend(); ++at, slot /= 36) *at = kBase36[slot % 36];
  return out;
}

Bytes hostStemOf(const Bytes& hostName) {
  return Bytes(hashedParts(hostName).hostStem);
}

bool isDerivedFileOf(const Bytes& chosenHostName, const Bytes& chosenAlias,
                     const Bytes& otherHostName) {
  if (hostStemOf(otherHostName) == hostStemOf(chosenHostName)) return true;
  const Bytes stem = aliasStem(chosenAlias);
  return looksHashed(stem) && isValidDosName(otherHostName) && aliasStem(otherHostName) == stem;
}

namespace {

Bytes aliasExtension(const Bytes& alias) {
  const std::size_t dot = alias.find('.');
  return dot == Bytes::npos ? Bytes() : alias.substr(dot + 1);
}

// The rule of aliasJoiningItsGroup for a name that has no plain alias.
Bytes aliasJoiningGroup(const Bytes& newName, const AliasNeighbours& neighbours) {
  const HashedParts parts = hashedParts(newName);
  if (parts.extension.empty()) return "";
  Bytes stem;
  for (const Bytes& alias : neighbours.groupAliases(Bytes(parts.hostStem), newName)) {
    // Another stem in the group (a further layer), or a member of this
    // extension (the name would go to one): the placement must be computed.
    if (!stem.empty() && aliasStem(alias) != stem) return "";
    if (aliasExtension(alias) == parts.extension) return "";
    stem = aliasStem(alias);
  }
  if (stem.empty()) return "";
  // Adding a member only adds a condition on the group's slot: the slots
  // before it stay refused, and the slot itself stays free when its alias
  // for the new extension is.
  const Bytes alias = stem + "." + parts.extension;
  return neighbours.taken(alias) ? Bytes() : alias;
}

}  // namespace

AliasNeighbours neighboursAmong(const std::vector<Bytes>& hostNames,
                                const std::vector<Bytes>& aliases) {
  AliasNeighbours neighbours;
  neighbours.taken = [&](const Bytes& alias) {
    return std::find(aliases.begin(), aliases.end(), alias) != aliases.end();
  };
  neighbours.groupAliases = [&](const Bytes& hostStem, const Bytes& except) {
    std::vector<Bytes> group;
    for (std::size_t i = 0; i < hostNames.size(); ++i) {
      const Bytes& name = hostNames[i];
      if (aliases[i] == upperAscii(name) || name == except) continue;  // plain
      if (hashedParts(name).hostStem == hostStem) group.push_back(aliases[i]);
    }
    return group;
  };
  return neighbours;
}

Bytes aliasJoiningItsGroup(const std::vector<Bytes>& hostNames, const std::vector<Bytes>& aliases,
                           const Bytes& newName) {
  // A name with a plain alias is no member of a hashed group.
  if (!plainAliasOf(newName).empty()) return "";
  return aliasJoiningGroup(newName, neighboursAmong(hostNames, aliases));
}

Bytes plainAliasOf(const Bytes& hostName) {
  return isHiddenHostName(hostName) ? Bytes() : plainAlias(hostName);
}

AliasKind aliasKindOf(const Bytes& hostName, const Bytes& alias) {
  const Bytes plain = plainAliasOf(hostName);
  if (plain.empty()) return AliasKind::Hashed;
  if (alias != plain) return AliasKind::LostToTwin;
  return looksHashed(aliasStem(alias)) ? AliasKind::Lookalike : AliasKind::Plain;
}

bool mayBeHashedAliasOf(const Bytes& hostName, const Bytes& alias) {
  const Bytes stem = aliasStem(alias);
  if (!looksHashed(stem)) return false;
  const HashedParts parts = hashedParts(hostName);
  if (aliasExtension(alias) != parts.extension) return false;
  const std::size_t tilde = stem.rfind('~');
  const std::size_t digits = stem.size() - tilde - 1;
  return stem.substr(0, tilde) == prefixOf(keyOf(parts)).substr(0, kStemLength - 1 - digits);
}

Bytes aliasOfAddedName(const Bytes& newName, const AliasNeighbours& neighbours) {
  const Bytes plain = plainAliasOf(newName);
  if (plain.empty()) return aliasJoiningGroup(newName, neighbours);
  // One spelled like a hashed alias blocks a slot; one held is a twin's.
  if (looksHashed(aliasStem(plain)) || neighbours.taken(plain)) return "";
  return plain;
}

bool removalMovesNoAlias(const Bytes& hostName, const Bytes& alias,
                         const AliasNeighbours& neighbours) {
  switch (aliasKindOf(hostName, alias)) {
    case AliasKind::Plain:
      return !neighbours.twins;
    case AliasKind::Lookalike:
      return false;
    case AliasKind::Hashed:
    case AliasKind::LostToTwin:
      break;
  }
  // Without blocked slots a group's layer lands where its first member
  // does; the other members keep their layers when none shares the
  // extension that goes.
  if (neighbours.lookalikes) return false;
  const Bytes extension = aliasExtension(alias);
  const std::vector<Bytes> others = neighbours.groupAliases(hostStemOf(hostName), hostName);
  return !others.empty() && std::none_of(others.begin(), others.end(), [&](const Bytes& other) {
    return aliasExtension(other) == extension;
  });
}

std::vector<Bytes> computeAliases(const std::vector<Bytes>& hostNames) {
  std::vector<AliasEntry> entries = buildAliasTable(hostNames);
  std::vector<Bytes> aliases;
  aliases.reserve(entries.size());
  for (AliasEntry& entry : entries) aliases.push_back(std::move(entry.alias));
  return aliases;
}

Bytes hostNameForNewEntry(const std::vector<Bytes>& hostNames, const Bytes& dosName) {
  if (!isValidDosName(dosName)) return "";
  const std::size_t dot = dosName.find('.');
  const Bytes stem = dosName.substr(0, dot);
  const Bytes extension = dot == Bytes::npos ? Bytes() : dosName.substr(dot + 1);
  const std::vector<AliasEntry> entries = buildAliasTable(hostNames);
  std::vector<Bytes> aliases;
  aliases.reserve(entries.size());
  for (const AliasEntry& entry : entries) aliases.push_back(entry.alias);
  if (std::find(aliases.begin(), aliases.end(), dosName) != aliases.end()) return "";

  // The hashed group holding that alias stem: one host stem, whose members
  // of that stem lend the extension its case.
  std::vector<int> members;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].hashed && aliasStem(entries[i].alias) == stem) {
      members.push_back(static_cast<int>(i));
    }
  }
  if (!members.empty()) {
    std::sort(members.begin(), members.end(),
              [&](int a, int b) { return hostNames[a] < hostNames[b]; });
    std::vector<Bytes> extensions;
    for (int index : members) extensions.push_back(lastExtension(hostNames[index]));
    const Bytes natural = withExtension(Bytes(entries[members.front()].parts.hostStem),
                                        extensionInCaseOf(extension, extensions));
    // The natural name can get a plain alias (beside a case twin) or the slot
    // of another layer of its group. Named as its alias, the entry keeps that
    // plain alias, which blocks only itself.
    for (const Bytes& candidate : {natural, dosName}) {
      if (fitsIn(hostNames, aliases, candidate, dosName)) return candidate;
    }
    return "";
  }

  // An entry with the same stem lends its spelling: the byte-wise smallest.
  const Bytes* model = nullptr;
  for (const Bytes& name : hostNames) {
    const std::size_t nameDot = name.rfind('.');
    if (upperAscii(name.substr(0, nameDot)) == stem && (model == nullptr || name < *model)) {
      model = &name;
    }
  }
  const Bytes candidate = model != nullptr
                              ? withExtension(model->substr(0, model->rfind('.')),
                                              extensionInCaseOf(extension, {lastExtension(*model)}))
                              : lowerAscii(dosName);
  return fitsIn(hostNames, aliases, candidate, dosName) ? candidate : Bytes();
}

bool matchesWildcard(const Bytes& pattern, const Bytes& alias) {
  const std::array<char, 11> wanted = templateOf(pattern, true);
  const std::array<char, 11> actual = templateOf(alias, false);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != actual[i]) return false;
  }
  return true;
}

}  // namespace swaptex
