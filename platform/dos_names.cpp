#include "platform/dos_names.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace swaptex {

namespace {

constexpr std::string_view kDosPunctuation = "_^$~!{}()@'`";
constexpr std::string_view kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kPrefixLength = 5;

char upperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char lowerChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool allDosChars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return isDosNameChar(c); });
}

// The plain alias of rule 1, or "" when the name must be hashed.
Bytes plainAlias(const Bytes& hostName) {
  const Bytes upper = upperAscii(hostName);
  return isValidDosName(upper) ? upper : Bytes();
}

// How a hashed name is split: the key that picks its slot, the stem as the
// host spells it (leading dots kept), and the alias extension.
struct HashedParts {
  Bytes key;
  Bytes hostStem;
  Bytes extension;
};

HashedParts hashedParts(const Bytes& hostName) {
  const std::size_t start = std::min(hostName.find_first_not_of('.'), hostName.size());
  const std::string_view name = std::string_view(hostName).substr(start);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {Bytes(name), hostName, ""};
  const std::string_view lastExtension = name.substr(dot + 1);
  const Bytes upperExtension = upperAscii(Bytes(lastExtension));
  if (!upperExtension.empty() && upperExtension.size() <= 3 && allDosChars(upperExtension)) {
    return {Bytes(name.substr(0, dot)), hostName.substr(0, start + dot), upperExtension};
  }
  Bytes extension;
  for (char c : upperExtension) {
    if (extension.size() < 3 && isDosNameChar(c)) extension += c;
  }
  return {Bytes(name), hostName, extension};
}

Bytes prefixOf(const Bytes& key) {
  Bytes prefix;
  for (char c : key) {
    if (prefix.size() == kPrefixLength) break;
    if (c == ' ' || c == '.') continue;
    const char upper = upperChar(c);
    prefix += isDosNameChar(upper) ? upper : '_';
  }
  return prefix.empty() ? Bytes("_") : prefix;
}

Bytes assembleAlias(const Bytes& prefix, int slot, const Bytes& extension) {
  Bytes alias = prefix + "~" + hashDigits(slot);
  if (!extension.empty()) alias += "." + extension;
  return alias;
}

int base36Value(char c) {
  const std::size_t at = kBase36.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

using SlotSet = std::bitset<kHashSlots>;

// Taken slots per prefix and extension: a hashed alias can only collide
// with an alias of the same shape, so these sets are all the probing needs.
struct SlotTable {
  std::unordered_map<Bytes, SlotSet> taken;

  SlotSet& slotsOf(const Bytes& prefix, const Bytes& extension) {
    return taken[prefix + '.' + extension];
  }

  // A plain alias that happens to look hashed (a host file literally named
  // REPOR~W3.TXT) blocks that slot.
  void reservePlain(const Bytes& alias) {
    const std::size_t dot = alias.find('.');
    const Bytes stem = alias.substr(0, dot);
    const Bytes extension = dot == Bytes::npos ? Bytes() : alias.substr(dot + 1);
    if (stem.size() < 4 || stem[stem.size() - 3] != '~') return;
    const int high = base36Value(stem[stem.size() - 2]);
    const int low = base36Value(stem.back());
    if (high < 0 || low < 0) return;
    slotsOf(stem.substr(0, stem.size() - 3), extension)
        .set(static_cast<std::size_t>(high * 36 + low));
  }
};

struct AliasEntry {
  Bytes alias;
  bool hashed = false;
  HashedParts parts;
};

// Names that share a key, hidden and visible apart: hidden names are placed
// after every visible one, so hidden files (our own temporary files among
// them) never shift a visible alias.
struct GroupKey {
  bool hidden = false;
  Bytes key;
  bool operator<(const GroupKey& other) const {
    return hidden != other.hidden ? !hidden : key < other.key;
  }
};

// Places one layer of a group (members with distinct extensions) at the
// first free slot from the key's own, moving the layer as a whole.
void placeLayer(const std::vector<int>& layer, const Bytes& key, SlotTable& slots,
                std::vector<AliasEntry>& entries) {
  const Bytes prefix = prefixOf(key);
  std::vector<SlotSet*> sets;
  sets.reserve(layer.size());
  for (int index : layer) sets.push_back(&slots.slotsOf(prefix, entries[index].parts.extension));
  // A full prefix leaves nothing to probe (thousands of names alike).
  if (std::any_of(sets.begin(), sets.end(), [](SlotSet* set) { return set->all(); })) return;
  const int home = static_cast<int>(fnv1a32(key) % kHashSlots);
  for (int step = 0; step < kHashSlots; ++step) {
    const auto slot = static_cast<std::size_t>((home + step) % kHashSlots);
    if (std::any_of(sets.begin(), sets.end(), [slot](SlotSet* set) { return set->test(slot); })) {
      continue;
    }
    for (std::size_t m = 0; m < layer.size(); ++m) {
      sets[m]->set(slot);
      AliasEntry& entry = entries[layer[m]];
      entry.alias = assembleAlias(prefix, static_cast<int>(slot), entry.parts.extension);
    }
    return;
  }
}

std::vector<AliasEntry> buildAliasTable(const std::vector<Bytes>& hostNames) {
  std::vector<AliasEntry> entries(hostNames.size());
  std::vector<int> order(hostNames.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return hostNames[a] < hostNames[b]; });

  // Rule 1 first: the byte-wise smallest of several names with one plain
  // alias keeps it (order is sorted, so the first one seen).
  SlotTable slots;
  std::unordered_map<Bytes, int> plainOwner;
  std::vector<int> hashedNames;
  for (int index : order) {
    const Bytes& name = hostNames[index];
    const Bytes plain = isHiddenHostName(name) ? Bytes() : plainAlias(name);
    if (!plain.empty() && plainOwner.emplace(plain, index).second) {
      entries[index].alias = plain;
      slots.reservePlain(plain);
    } else {
      hashedNames.push_back(index);
    }
  }

  // Rule 2 and 3: groups by key in byte-wise key order. Members that would
  // share an alias inside their group (extensions differing only in case)
  // go to further layers, which probe on from the same home slot.
  std::map<GroupKey, std::vector<int>> groups;
  for (int index : hashedNames) {
    AliasEntry& entry = entries[index];
    entry.hashed = true;
    entry.parts = hashedParts(hostNames[index]);
    groups[{isHiddenHostName(hostNames[index]), entry.parts.key}].push_back(index);
  }
  for (const auto& [groupKey, members] : groups) {
    std::vector<std::vector<int>> layers;
    std::map<Bytes, std::size_t> seen;
    for (int index : members) {
      const std::size_t layer = seen[entries[index].parts.extension]++;
      if (layer == layers.size()) layers.emplace_back();
      layers[layer].push_back(index);
    }
    for (const auto& layer : layers) placeLayer(layer, groupKey.key, slots, entries);
  }
  return entries;
}

Bytes aliasStem(const Bytes& alias) {
  return alias.substr(0, alias.find('.'));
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
                                       [](char c) { return upperChar(c) != lowerChar(c); });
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

bool getsAlias(const std::vector<Bytes>& hostNames, const Bytes& candidate, const Bytes& alias) {
  if (candidate.empty() ||
      std::find(hostNames.begin(), hostNames.end(), candidate) != hostNames.end()) {
    return false;
  }
  std::vector<Bytes> withCandidate = hostNames;
  withCandidate.push_back(candidate);
  return computeAliases(withCandidate).back() == alias;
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
    field[at++] = upperChar(c);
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

Bytes upperAscii(const Bytes& text) {
  Bytes out = text;
  for (char& c : out) c = upperChar(c);
  return out;
}

Bytes lowerAscii(const Bytes& text) {
  Bytes out = text;
  for (char& c : out) c = lowerChar(c);
  return out;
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
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

Bytes hashDigits(int slot) {
  return {kBase36[static_cast<std::size_t>(slot / 36 % 36)],
          kBase36[static_cast<std::size_t>(slot % 36)]};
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

  // A hashed group with that alias stem. Two keys may share a stem (with
  // different extensions); the first in key order that works is taken.
  std::map<GroupKey, std::vector<int>> groups;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].hashed && !entries[i].alias.empty() && aliasStem(entries[i].alias) == stem) {
      groups[{isHiddenHostName(hostNames[i]), entries[i].parts.key}].push_back(static_cast<int>(i));
    }
  }
  if (!groups.empty()) {
    for (auto& [groupKey, members] : groups) {
      std::sort(members.begin(), members.end(),
                [&](int a, int b) { return hostNames[a] < hostNames[b]; });
      std::vector<Bytes> extensions;
      for (int index : members) extensions.push_back(lastExtension(hostNames[index]));
      const Bytes candidate = withExtension(entries[members.front()].parts.hostStem,
                                            extensionInCaseOf(extension, extensions));
      if (getsAlias(hostNames, candidate, dosName)) return candidate;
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
  return getsAlias(hostNames, candidate, dosName) ? candidate : Bytes();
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
