#include "platform/disk/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace swaptex {
namespace {

// The alias the hashing rule gives a key at its home slot, or slots later,
// with a hash of that many digits.
Bytes hashedAlias(const Bytes& key, const Bytes& prefix, const Bytes& extension, int later = 0,
                  int digits = 2) {
  const std::uint32_t slots = hashSlots(digits);
  const std::uint32_t slot = (fnv1a32(key) % slots + static_cast<std::uint32_t>(later)) % slots;
  return prefix + "~" + hashDigits(slot, digits) + (extension.empty() ? "" : "." + extension);
}

Bytes stemOf(const Bytes& alias) {
  return alias.substr(0, alias.find('.'));
}

Bytes extensionOf(const Bytes& alias) {
  const std::size_t dot = alias.find('.');
  return dot == Bytes::npos ? Bytes() : alias.substr(dot + 1);
}

std::map<Bytes, Bytes> aliasMap(const std::vector<Bytes>& names) {
  const std::vector<Bytes> aliases = computeAliases(names);
  std::map<Bytes, Bytes> out;
  for (std::size_t i = 0; i < names.size(); ++i) out[names[i]] = aliases[i];
  return out;
}

// Two keys "<stem> N" of one prefix whose hashes land in the same slot.
std::pair<Bytes, Bytes> keysSharingASlot(const Bytes& stem) {
  std::map<int, Bytes> seen;
  for (int n = 0;; ++n) {
    const Bytes key = stem + " " + std::to_string(n);
    const int slot = static_cast<int>(fnv1a32(key) % kHashSlots);
    const auto [at, fresh] = seen.emplace(slot, key);
    if (!fresh) return {std::min(at->second, key), std::max(at->second, key)};
  }
}

// A key "<stem>N" whose home slot is the one of key.
Bytes keyAtHomeOf(const Bytes& key, const Bytes& stem) {
  for (int n = 0;; ++n) {
    const Bytes other = stem + std::to_string(n);
    if (fnv1a32(other) % kHashSlots == fnv1a32(key) % kHashSlots) return other;
  }
}

// What every listing keeps: one alias each, none twice, a hashed alias stem
// held by one host stem, and a group spread over no more stems than its
// extensions need (one more for each repeat of an extension in other case).
void expectAliasRules(const std::vector<Bytes>& names, const std::vector<Bytes>& aliases) {
  ASSERT_EQ(aliases.size(), names.size());
  std::set<Bytes> seen;
  std::map<Bytes, std::set<Bytes>> hostStemsOfStem;
  std::map<Bytes, std::set<Bytes>> stemsOfGroup;
  std::map<Bytes, std::map<Bytes, std::size_t>> extensionsOfGroup;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_FALSE(aliases[i].empty()) << names[i];
    EXPECT_TRUE(seen.insert(upperAscii(aliases[i])).second) << names[i] << " " << aliases[i];
    if (aliases[i] == upperAscii(names[i])) continue;  // plain
    const Bytes group = hostStemOf(names[i]);
    hostStemsOfStem[stemOf(aliases[i])].insert(group);
    stemsOfGroup[group].insert(stemOf(aliases[i]));
    ++extensionsOfGroup[group][extensionOf(aliases[i])];
  }
  for (const auto& [stem, hostStems] : hostStemsOfStem) {
    EXPECT_EQ(hostStems.size(), 1u)
        << stem << " is held by " << *hostStems.begin() << " and " << *hostStems.rbegin();
  }
  for (const auto& [group, extensions] : extensionsOfGroup) {
    std::size_t layers = 0;
    for (const auto& [extension, count] : extensions) layers = std::max(layers, count);
    EXPECT_EQ(stemsOfGroup[group].size(), layers) << group;
  }
}

// The new entry dosName, made under the host name the rules give, gets that
// alias and moves no other entry's.
void expectNewEntryFits(const std::vector<Bytes>& names, const std::vector<Bytes>& aliases,
                        const Bytes& dosName) {
  const Bytes hostName = hostNameForNewEntry(names, dosName);
  ASSERT_FALSE(hostName.empty()) << dosName;
  std::vector<Bytes> withEntry = names;
  withEntry.push_back(hostName);
  const std::vector<Bytes> after = computeAliases(withEntry);
  EXPECT_EQ(after.back(), dosName) << hostName;
  const auto moved = std::mismatch(aliases.begin(), aliases.end(), after.begin());
  EXPECT_TRUE(moved.first == aliases.end())
      << hostName << " moves " << names[static_cast<std::size_t>(moved.first - aliases.begin())];
}

// Names "<stem>NNNNN<extension>", numbered from 0.
std::vector<Bytes> numberedNames(const char* format, int count) {
  std::vector<Bytes> names;
  for (int n = 0; n < count; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, format, n);
    names.push_back(name);
  }
  return names;
}

TEST(DosNamesTest, HashIsFnv1aInBase36Digits) {
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(hashDigits(0), "00");
  EXPECT_EQ(hashDigits(36 + 10), "1A");
  EXPECT_EQ(hashDigits(kHashSlots - 1), "ZZ");
  EXPECT_EQ(hashSlots(2), static_cast<std::uint32_t>(kHashSlots));
  EXPECT_EQ(hashDigits(36 * 36 + 1, 3), "101");
  EXPECT_EQ(hashDigits(hashSlots(6) - 1, 6), "ZZZZZZ");
  EXPECT_EQ(hashSlots(6), 2176782336u);
}

TEST(DosNamesTest, ValidDosNames) {
  for (const Bytes name :
       {"NOTES.TXT", "A", "ABCDEFGH.ABC", "X_^$~!{}.()@", "'`.A", "LPT10", "COM0.TXT", "CONX"}) {
    EXPECT_TRUE(isValidDosName(name)) << name;
  }
  for (const Bytes name :
       {"", "notes.txt", "ABCDEFGHI", "A.ABCD", ".TXT", "A.", "A.B.C", "A B", "A-B", "CON",
        "CON.TXT", "nul", "PRN.X", "AUX", "COM1", "LPT9.DOC", "CLOCK$", "A*B", "A?"}) {
    EXPECT_FALSE(isValidDosName(name)) << name;
  }
}

TEST(DosNamesTest, EachNameGetsItsPlainOrHashedAlias) {
  const std::vector<std::pair<Bytes, Bytes>> cases = {
      {"notes.txt", "NOTES.TXT"},
      {"README", "README"},
      {"Makefile", "MAKEFILE"},
      {"a.b", "A.B"},
      {"x~1.$$$", "X~1.$$$"},
      {"Report Final.txt", hashedAlias("Report Final", "REPOR", "TXT")},
      {"my-file.c", hashedAlias("my-file", "MY_FI", "C")},
      {"toolongname.doc", hashedAlias("toolongname", "TOOLO", "DOC")},
      {"archive.tar.gz", hashedAlias("archive.tar", "ARCHI", "GZ")},
      {"data.json", hashedAlias("data.json", "DATAJ", "JSO")},
      {"odd.j-s-on", hashedAlias("odd.j-s-on", "ODDJ_", "JSO")},
      {"name.", hashedAlias("name.", "NAME", "")},
      {"a b.txt", hashedAlias("a b", "AB", "TXT")},
      {"con.txt", hashedAlias("con", "CON", "TXT")},
      {"nul", hashedAlias("nul", "NUL", "")},
      {"LPT1.log", hashedAlias("LPT1", "LPT1", "LOG")},
      {"\xC3\x9Cn\xC3\xAF.txt", hashedAlias("\xC3\x9Cn\xC3\xAF", "__N__", "TXT")},
      {" .txt", hashedAlias(" ", "_", "TXT")},
      {".bashrc", hashedAlias("bashrc", "BASHR", "")},
      {".config.yaml", hashedAlias("config.yaml", "CONFI", "YAM")},
      {"...", hashedAlias("", "_", "")},
  };
  std::vector<Bytes> names;
  for (const auto& [name, alias] : cases) names.push_back(name);
  const std::map<Bytes, Bytes> aliases = aliasMap(names);
  for (const auto& [name, alias] : cases) EXPECT_EQ(aliases.at(name), alias) << name;
}

TEST(DosNamesTest, NamesSharingAStemShareTheAliasStem) {
  const std::map<Bytes, Bytes> aliases =
      aliasMap({"Report Final.txt", "Report Final.BAK", "Report Final.LOG", "Report Final"});
  EXPECT_EQ(aliases.at("Report Final.txt"), hashedAlias("Report Final", "REPOR", "TXT"));
  EXPECT_EQ(aliases.at("Report Final.BAK"), hashedAlias("Report Final", "REPOR", "BAK"));
  EXPECT_EQ(aliases.at("Report Final.LOG"), hashedAlias("Report Final", "REPOR", "LOG"));
  EXPECT_EQ(aliases.at("Report Final"), hashedAlias("Report Final", "REPOR", ""));
}

TEST(DosNamesTest, AliasesIgnoreOrderAndUnrelatedNames) {
  const auto [first, second] = keysSharingASlot("Report Final");
  const std::vector<Bytes> names = {first + ".txt", second + ".txt", second + ".bak",
                                    "notes.txt",    "NOTES.TXT",     "Sub Directory",
                                    "x.json",       ".hidden",       "con"};
  const std::map<Bytes, Bytes> reference = aliasMap(names);
  std::mt19937 random(7);
  for (int round = 0; round < 10; ++round) {
    std::vector<Bytes> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(aliasMap(shuffled), reference);
  }
  std::vector<Bytes> more = names;
  for (const Bytes extra : {"zeta.txt", "Another Report.doc", "Report Finals.txt", "0.txt",
                            ".swaptex-Ab12Cd.tmp", ".Report Final 1.txt"}) {
    more.push_back(extra);
  }
  const std::map<Bytes, Bytes> widened = aliasMap(more);
  for (const auto& [name, alias] : reference) EXPECT_EQ(widened.at(name), alias) << name;
}

TEST(DosNamesTest, CaseTwinsLeaveThePlainAliasToTheSmallestName) {
  const std::map<Bytes, Bytes> aliases = aliasMap({"notes.txt", "Notes.txt", "NOTES.TXT"});
  EXPECT_EQ(aliases.at("NOTES.TXT"), "NOTES.TXT");
  EXPECT_EQ(aliases.at("Notes.txt"), hashedAlias("Notes", "NOTES", "TXT"));
  EXPECT_EQ(aliases.at("notes.txt"), hashedAlias("notes", "NOTES", "TXT"));

  // Inside one group, extensions that differ only in case need two slots.
  const std::map<Bytes, Bytes> group = aliasMap({"Big Plan.txt", "Big Plan.TXT"});
  EXPECT_EQ(group.at("Big Plan.TXT"), hashedAlias("Big Plan", "BIGPL", "TXT"));
  EXPECT_EQ(group.at("Big Plan.txt"), hashedAlias("Big Plan", "BIGPL", "TXT", 1));
}

TEST(DosNamesTest, ACollidingGroupMovesAsAWhole) {
  const auto [first, second] = keysSharingASlot("Report Final");
  ASSERT_EQ(fnv1a32(first) % kHashSlots, fnv1a32(second) % kHashSlots);

  // The smaller key keeps the slot; the other group moves, all its members.
  std::map<Bytes, Bytes> aliases = aliasMap({second + ".txt", second + ".bak", first + ".txt"});
  EXPECT_EQ(aliases.at(first + ".txt"), hashedAlias(first, "REPOR", "TXT"));
  EXPECT_EQ(aliases.at(second + ".txt"), hashedAlias(second, "REPOR", "TXT", 1));
  EXPECT_EQ(aliases.at(second + ".bak"), hashedAlias(second, "REPOR", "BAK", 1));

  // A slot is held for every extension: the other group moves even when
  // no extension is shared.
  aliases = aliasMap({first + ".txt", second + ".doc"});
  EXPECT_EQ(aliases.at(second + ".doc"), hashedAlias(second, "REPOR", "DOC", 1));

  // Plain names are reserved first, even when they look hashed; a group
  // moves on until every member fits. They block only their own alias, so a
  // group without that extension stays.
  const Bytes plainAtHome = hashedAlias(first, "REPOR", "TXT");
  const Bytes plainNext = hashedAlias(first, "REPOR", "BAK", 1);
  aliases = aliasMap({first + ".txt", first + ".bak", plainAtHome, plainNext});
  EXPECT_EQ(aliases.at(plainAtHome), plainAtHome);
  EXPECT_EQ(aliases.at(plainNext), plainNext);
  EXPECT_EQ(aliases.at(first + ".txt"), hashedAlias(first, "REPOR", "TXT", 2));
  EXPECT_EQ(aliases.at(first + ".bak"), hashedAlias(first, "REPOR", "BAK", 2));
  aliases = aliasMap({first + ".txt", hashedAlias(first, "REPOR", "BAK")});
  EXPECT_EQ(aliases.at(first + ".txt"), hashedAlias(first, "REPOR", "TXT"));
}

TEST(DosNamesTest, AnAliasStemBelongsToOneHostStem) {
  // Two host stems of one prefix and home slot, with no extension in common.
  const Bytes other = keyAtHomeOf("Long Host Name", "LongH x");
  std::vector<Bytes> names = {"Long Host Name.txt", other + ".bak"};
  std::map<Bytes, Bytes> aliases = aliasMap(names);
  EXPECT_EQ(aliases.at("Long Host Name.txt"), hashedAlias("Long Host Name", "LONGH", "TXT"));
  EXPECT_EQ(aliases.at(other + ".bak"), hashedAlias(other, "LONGH", "BAK", 1));
  expectAliasRules(names, computeAliases(names));

  // A year of daily logs beside one file of their prefix.
  names = {"server-hosts.txt"};
  for (int day = 0; day < 366; ++day) {
    char name[32];
    std::snprintf(name, sizeof name, "server-2024-%02d-%02d-1.log", day / 31 + 1, day % 31 + 1);
    names.push_back(name);
  }
  expectAliasRules(names, computeAliases(names));

  // Names of one key with other leading dots are other host stems.
  names = {".a b.txt", "..a b.bak", "a b.txt"};
  expectAliasRules(names, computeAliases(names));
}

TEST(DosNamesTest, HiddenNamesNeverTakeAVisibleAlias) {
  const auto [first, second] = keysSharingASlot("Report Final");
  // The hidden group's key sorts first, yet it is placed after every
  // visible group.
  const std::map<Bytes, Bytes> aliases = aliasMap({"." + first + ".txt", second + ".txt"});
  EXPECT_EQ(aliases.at(second + ".txt"), hashedAlias(second, "REPOR", "TXT"));
  EXPECT_EQ(aliases.at("." + first + ".txt"), hashedAlias(first, "REPOR", "TXT", 1));
}

TEST(DosNamesTest, AFullPrefixShortensForALongerHash) {
  // The groups after the first 1296 of a prefix get FILE~HHH.
  std::vector<Bytes> names = numberedNames("file-%05d.dat", kHashSlots + 4);
  std::vector<Bytes> aliases = computeAliases(names);
  expectAliasRules(names, aliases);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool shortened = i >= static_cast<std::size_t>(kHashSlots);
    EXPECT_TRUE(aliases[i].starts_with(shortened ? "FILE~" : "FILE_~")) << aliases[i];
    EXPECT_EQ(stemOf(aliases[i]).size(), 8u) << names[i];
  }
  const Bytes firstShortened = hashedAlias("file-01296", "FILE", "DAT", 0, 3);
  EXPECT_EQ(aliases[kHashSlots], firstShortened);

  // Plain names that look hashed are honoured at that length too.
  names.push_back(firstShortened);
  names.push_back(hashedAlias("file-01296", "FILE", "TXT", 1, 3));
  EXPECT_EQ(computeAliases(names)[kHashSlots], hashedAlias("file-01296", "FILE", "DAT", 1, 3));
}

TEST(DosNamesTest, ThousandsOfNamesAlikeGetAliasesAndBackups) {
  const std::vector<Bytes> names = numberedNames("file number %05d.txt", 3000);
  const std::vector<Bytes> aliases = computeAliases(names);
  expectAliasRules(names, aliases);
  // Every tenth, across both hash lengths: each call reads the whole listing
  // twice, so all 3000 would take seconds.
  for (std::size_t i = 0; i < names.size(); i += 10) {
    expectNewEntryFits(names, aliases, stemOf(aliases[i]) + ".BAK");
  }
}

TEST(DosNamesTest, AHundredThousandNamesAlikeAllGetAnAlias) {
  const std::vector<Bytes> names = numberedNames("file number %06d.txt", 100000);
  const std::vector<Bytes> aliases = computeAliases(names);
  expectAliasRules(names, aliases);
  // Past 1296 + 36^3 groups of one prefix the hash has four digits.
  EXPECT_TRUE(std::any_of(aliases.begin(), aliases.end(),
                          [](const Bytes& alias) { return alias.starts_with("FIL~"); }));
}

// Listings of names alike: shared prefixes, case twins, repeated extensions
// in other case, hidden and multi-dot names, and names spelled like the
// aliases the others get.
std::vector<Bytes> randomListing(std::mt19937& random, std::size_t count) {
  const std::vector<Bytes> stems = {"report",       "Report",  "REPORT", "report final",
                                    "Report Final", "reports", "a",      "A",
                                    "Data Set",     "x~1",     "notes",  "Notes"};
  const std::vector<Bytes> extensions = {"",     ".txt", ".TXT",  ".Txt", ".bak",
                                         ".BAK", ".log", ".json", ".",    ".tar.gz"};
  auto pick = [&random](const std::vector<Bytes>& from) { return from[random() % from.size()]; };
  std::set<Bytes> names;
  while (names.size() < count) {
    Bytes name = (random() % 8 == 0 ? "." : "") + pick(stems);
    if (random() % 4 != 0) name += " " + std::to_string(random() % 700);
    names.insert(name + pick(extensions));
  }
  const std::vector<Bytes> plain(names.begin(), names.end());
  const std::vector<Bytes> aliases = computeAliases(plain);
  for (std::size_t i = 0; i < count / 20; ++i) {
    const Bytes alias = pick(aliases);
    names.insert(random() % 2 == 0 ? alias : stemOf(alias) + upperAscii(pick(extensions)));
  }
  std::vector<Bytes> listing(names.begin(), names.end());
  std::shuffle(listing.begin(), listing.end(), random);
  return listing;
}

TEST(DosNamesTest, RandomListingsKeepTheRules) {
  std::mt19937 random(1983);
  for (int round = 0; round < 3; ++round) {
    const std::vector<Bytes> names = randomListing(random, 3000);
    const std::vector<Bytes> aliases = computeAliases(names);
    expectAliasRules(names, aliases);

    std::vector<Bytes> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(aliasMap(shuffled), aliasMap(names));

    const std::set<Bytes> taken(aliases.begin(), aliases.end());
    for (int tried = 0; tried < 30;) {
      const std::size_t at = random() % names.size();
      const Bytes backup = stemOf(aliases[at]) + ".BAK";
      if (taken.contains(backup)) continue;
      expectNewEntryFits(names, aliases, backup);
      ++tried;
    }
  }
}

// Where it answers, the quick alias of a name joining its own group is the
// one a full computation gives, and no other alias moves.
TEST(DosNamesTest, ANameJoiningItsGroupGetsItsAliasWithoutMovingAny) {
  std::mt19937 random(2026);
  int answered = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<Bytes> names = randomListing(random, 2000);
    // Groups that already have a .bak, and look-alikes at .log aliases.
    for (int i = 0; i < 40; ++i) names.push_back(names[random() % 2000] + ".bak");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const std::vector<Bytes> aliases = computeAliases(names);
    for (int tried = 0; tried < 200; ++tried) {
      const Bytes& model = names[random() % names.size()];
      const std::size_t dot = model.rfind('.');
      const Bytes stem = dot == Bytes::npos || dot == 0 ? model : model.substr(0, dot);
      const char* extensions[] = {".bak", ".log", ".BAK", ".txt", ".json"};
      const Bytes candidate = stem + extensions[random() % 5];
      if (std::find(names.begin(), names.end(), candidate) != names.end()) continue;
      const Bytes quick = aliasJoiningItsGroup(names, aliases, candidate);
      if (quick.empty()) continue;
      ++answered;
      std::vector<Bytes> more = names;
      more.push_back(candidate);
      const std::vector<Bytes> full = computeAliases(more);
      ASSERT_EQ(full.back(), quick) << candidate;
      ASSERT_TRUE(std::equal(aliases.begin(), aliases.end(), full.begin())) << candidate;
    }
  }
  EXPECT_GT(answered, 50);
  // It does not answer for a plain name, a second member of an extension,
  // or a group split into layers.
  const std::vector<Bytes> names = {"Big Plan.txt", "Big Plan.TXT", "Report Final.bak",
                                    "notes.txt"};
  const std::vector<Bytes> aliases = computeAliases(names);
  EXPECT_EQ(aliasJoiningItsGroup(names, aliases, "notes.bak"), "");
  EXPECT_EQ(aliasJoiningItsGroup(names, aliases, "Report Final.BAK"), "");
  EXPECT_EQ(aliasJoiningItsGroup(names, aliases, "Big Plan.bak"), "");
  EXPECT_EQ(aliasJoiningItsGroup(names, aliases, "Report Final.log"), stemOf(aliases[2]) + ".LOG");
}

TEST(DosNamesTest, NewEntriesGetHostNamesByTheCreationRules) {
  const Bytes report = hashedAlias("Report Final", "REPOR", "");
  const Bytes twin = hashedAlias("notes", "NOTES", "");
  const Bytes bigPlanSecond = hashedAlias("Big Plan", "BIGPL", "BAK", 1);
  struct Case {
    std::vector<Bytes> names;
    Bytes dosName;
    Bytes hostName;
  };
  const std::vector<Case> cases = {
      {{"Report Final.txt"}, report + ".BAK", "Report Final.bak"},
      {{"Report Final.TXT", "Report Final.LOG"}, report + ".BAK", "Report Final.BAK"},
      {{"Report Final.txt"}, report, "Report Final"},
      {{"notes.txt"}, "NOTES.BAK", "notes.bak"},
      {{"Notes.TXT"}, "NOTES.BAK", "Notes.BAK"},
      {{"Notes"}, "NOTES.LOG", "Notes.log"},
      {{"notes.txt"}, "OTHER.TXT", "other.txt"},
      {{}, "README", "readme"},
      {{"x.txt"}, "ABCDE~12.TXT", "abcde~12.txt"},
      // Not DOS names.
      {{}, "CON.TXT", ""},
      {{}, "TOOLONGNAME.TXT", ""},
      {{}, "A*B.TXT", ""},
      {{}, "new.txt", ""},
      // The rules give "notes.bak", whose alias would be the plain
      // NOTES.BAK: the entry is made under its alias instead.
      {{"NOTES.TXT", "notes.txt"}, twin + ".BAK", twin + ".BAK"},
      // "Big Plan.bak" would join the first layer, not the second.
      {{"Big Plan.TXT", "Big Plan.txt"}, bigPlanSecond, bigPlanSecond},
      // Taken aliases are never made again.
      {{"Report Final.txt"}, report + ".TXT", ""},
      {{"NOTES.TXT", "notes.txt"}, twin + ".TXT", ""},
      {{"Big Plan.TXT", "Big Plan.txt", bigPlanSecond}, bigPlanSecond, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostNameForNewEntry(c.names, c.dosName), c.hostName) << c.dosName;
    if (!c.hostName.empty()) expectNewEntryFits(c.names, computeAliases(c.names), c.dosName);
  }
}

TEST(DosNamesTest, HostStemsAndDerivedFiles) {
  const std::vector<std::pair<Bytes, Bytes>> stems = {
      {"Report Final.txt", "Report Final"},
      {"Report Final.TxT", "Report Final"},
      {"data.json", "data.json"},
      {"archive.tar.gz", "archive.tar"},
      {".bashrc", ".bashrc"},
      {".config.yaml", ".config.yaml"},
      {"..a.txt", "..a"},
      {"name.", "name."},
      {"a.b-c", "a.b-c"},
      {"A~7G.BAK", "A~7G"},
      {"README", "README"},
      {"x.$$$", "x"},
  };
  for (const auto& [name, stem] : stems) EXPECT_EQ(hostStemOf(name), stem) << name;

  struct Case {
    Bytes chosen;
    Bytes alias;
    Bytes other;
    bool derived;
  };
  const std::vector<Case> cases = {
      {"Report Final.txt", "REPOR~W3.TXT", "Report Final.bak", true},
      {"Report Final.txt", "REPOR~W3.TXT", "Report Final", true},
      {"Report Final.txt", "REPOR~W3.TXT", "report final.bak", false},
      {"Report Final.txt", "REPOR~W3.TXT", "Report Final.txt.bak", false},
      {"a.txt", "A~7G.TXT", "A~7G.BAK", true},
      {"a.txt", "A~7G.TXT", "a~7g.bak", false},
      {"a.txt", "A~7G.TXT", "A~7H.BAK", false},
      {"a.txt", "A~7G.TXT", "A.BAK", false},
      {"file number 01234.txt", "FIL~0ABC.TXT", "FIL~0ABC.LOG", true},
      {"NOTES.TXT", "NOTES.TXT", "NOTES.BAK", true},
      {"notes.txt", "NOTES.TXT", "NOTES.BAK", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDerivedFileOf(c.chosen, c.alias, c.other), c.derived) << c.chosen << " " << c.other;
  }
}

TEST(DosNamesTest, WildcardsMatchTheDosTemplate) {
  struct Case {
    Bytes pattern;
    Bytes alias;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*.*", "NOTES.TXT", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "NOTES.TXT", false},
      {"*.", "README", true},
      {"*.", "A.B", false},
      {"*.T*", "NOTES.TXT", true},
      {"*.T*", "A.T", true},
      {"*.T*", "README", false},
      {"*.T*", "A.DOC", false},
      {"?????.TXT", "NOTES.TXT", true},
      {"?????.TXT", "AB.TXT", true},
      {"??.TXT", "NOTES.TXT", false},
      {"A*B.TXT", "AXYZ.TXT", true},
      {"A*B.TXT", "A.TXT", true},
      {"A*B.TXT", "B.TXT", false},
      {"notes.txt", "NOTES.TXT", true},
      {"NOTES", "NOTES.TXT", false},
      {"N?TES.*", "NOTES.TXT", true},
      {"*.?", "A.B", true},
      {"*.?", "A.BC", false},
      {"REPOR~*.*", "REPOR~W3.BAK", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.alias), c.matches) << c.pattern << " " << c.alias;
  }
}

}  // namespace
}  // namespace swaptex
