/*
 * Pins the rules that map host file names to DOS 8.3 aliases, the choice of a host name for a new
 * DOS entry, and wildcard matching. Expected hashed aliases are built by a helper from the same
 * hash and digit functions the rules use, so the first test ties those two to literal values.
 * Other helpers turn a listing into a map from name to alias and search for keys that really
 * collide, which lets the collision tests work without hard-coded slots.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace swaptex {
namespace {

// The alias the hashing rule gives a key at its home slot, or slots later.
Bytes hashedAlias(const Bytes& key, const Bytes& prefix, const Bytes& extension, int later = 0) {
  // The second modulo wraps the probe: from home slot 1295, the last one, one slot later is 0,
  // written 00.
  const int slot = static_cast<int>(fnv1a32(key) % kHashSlots + later) % kHashSlots;
  return prefix + "~" + hashDigits(slot) + (extension.empty() ? "" : "." + extension);
}

// Keyed by name, so that two listings compare equal whatever their order. Names must be distinct,
// since a repeated one would keep just its last alias.
std::map<Bytes, Bytes> aliasMap(const std::vector<Bytes>& names) {
  const std::vector<Bytes> aliases = computeAliases(names);
  std::map<Bytes, Bytes> out;
  for (std::size_t i = 0; i < names.size(); ++i) out[names[i]] = aliases[i];
  return out;
}

// Two keys "<stem> N" of one prefix whose hashes land in the same slot.
std::pair<Bytes, Bytes> keysSharingASlot(const Bytes& stem) {
  // The loop needs no bound: there are kHashSlots slots, so a repeat comes at the latest when n
  // reaches kHashSlots.
  std::map<int, Bytes> seen;
  for (int n = 0;; ++n) {
    const Bytes key = stem + " " + std::to_string(n);
    const int slot = static_cast<int>(fnv1a32(key) % kHashSlots);
    const auto [at, fresh] = seen.emplace(slot, key);
    // A failed emplace leaves the earlier key in place, so both keys are at hand. The byte-wise
    // smaller comes first, which the collision tests rely on; by bytes "Report Final 10" precedes
    // "Report Final 9".
    if (!fresh) return {std::min(at->second, key), std::max(at->second, key)};
  }
}

TEST(DosNamesTest, HashIsFnv1aWithTwoBase36Digits) {
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
  EXPECT_EQ(hashDigits(0), "00");
  // 46 is 1 * 36 + 10, and the digit for 10 is A.
  EXPECT_EQ(hashDigits(36 + 10), "1A");
  EXPECT_EQ(hashDigits(kHashSlots - 1), "ZZ");
}

TEST(DosNamesTest, ValidDosNames) {
  // LPT10, COM0 and CONX resemble device names but are ordinary, and ABCDEFGH.ABC fills both parts
  // to their limit of 8 and 3.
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
  // The key that is hashed keeps the host's spelling, while the prefix is cleaned, uppercased and
  // cut to five characters, leaving room for the tilde and two digits. An extension that does not
  // fit stays in the key: data.json hashes whole, with prefix DATAJ and extension JSO. In
  // odd.j-s-on the dash becomes an underscore in the prefix but drops out of the extension.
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
  // All names go into one listing and are expected at their home slots, so a case added above must
  // not collide with another one.
  std::vector<Bytes> names;
  for (const auto& [name, alias] : cases) names.push_back(name);
  const std::map<Bytes, Bytes> aliases = aliasMap(names);
  for (const auto& [name, alias] : cases) EXPECT_EQ(aliases.at(name), alias) << name;
}

TEST(DosNamesTest, NamesSharingAStemShareTheAliasStem) {
  // The extension is not part of the key, so a backup or log beside a file keeps its alias stem.
  const std::map<Bytes, Bytes> aliases =
      aliasMap({"Report Final.txt", "Report Final.BAK", "Report Final.LOG", "Report Final"});
  EXPECT_EQ(aliases.at("Report Final.txt"), hashedAlias("Report Final", "REPOR", "TXT"));
  EXPECT_EQ(aliases.at("Report Final.BAK"), hashedAlias("Report Final", "REPOR", "BAK"));
  EXPECT_EQ(aliases.at("Report Final.LOG"), hashedAlias("Report Final", "REPOR", "LOG"));
  EXPECT_EQ(aliases.at("Report Final"), hashedAlias("Report Final", "REPOR", ""));
}

TEST(DosNamesTest, AliasesIgnoreOrderAndUnrelatedNames) {
  const auto [first, second] = keysSharingASlot("Report Final");
  // The list holds a colliding pair, case twins and a hidden name, where an order of arrival could
  // show in the result.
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
  // Some extras share the REPOR prefix and so compete for the same slots. A new name can in
  // general move others, as the collision tests show, so an extra added here must stay clear of
  // the reference groups.
  std::vector<Bytes> more = names;
  for (const Bytes extra : {"zeta.txt", "Another Report.doc", "Report Finals.txt", "0.txt",
                            ".swaptex-Ab12Cd.tmp", ".Report Final 1.txt"}) {
    more.push_back(extra);
  }
  const std::map<Bytes, Bytes> widened = aliasMap(more);
  for (const auto& [name, alias] : reference) EXPECT_EQ(widened.at(name), alias) << name;
}

TEST(DosNamesTest, CaseTwinsLeaveThePlainAliasToTheSmallestName) {
  // Uppercase letters sort before lowercase ones in bytes, so NOTES.TXT is the smallest. The
  // losers hash their own spelling, which makes Notes and notes two separate groups.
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
  // Nothing holds the home slot with extension BAK; this member moves just because its sibling
  // with TXT had to.
  EXPECT_EQ(aliases.at(second + ".bak"), hashedAlias(second, "REPOR", "BAK", 1));

  // Different extensions do not collide: both stay home and share a stem.
  aliases = aliasMap({first + ".txt", second + ".doc"});
  EXPECT_EQ(aliases.at(second + ".doc"), hashedAlias(second, "REPOR", "DOC"));

  // Plain names are reserved first, even when they look hashed; a group
  // moves on until every member fits.
  const Bytes plainAtHome = hashedAlias(first, "REPOR", "TXT");
  // At home the TXT member is blocked, and one slot on the BAK member is, although the other would
  // fit each time. Two slots on is the first place free for both.
  const Bytes plainNext = hashedAlias(first, "REPOR", "BAK", 1);
  aliases = aliasMap({first + ".txt", first + ".bak", plainAtHome, plainNext});
  EXPECT_EQ(aliases.at(plainAtHome), plainAtHome);
  EXPECT_EQ(aliases.at(plainNext), plainNext);
  EXPECT_EQ(aliases.at(first + ".txt"), hashedAlias(first, "REPOR", "TXT", 2));
  EXPECT_EQ(aliases.at(first + ".bak"), hashedAlias(first, "REPOR", "BAK", 2));
}

TEST(DosNamesTest, HiddenNamesNeverTakeAVisibleAlias) {
  const auto [first, second] = keysSharingASlot("Report Final");
  // The hidden group's key sorts first, yet it is placed after every
  // visible group.
  const std::map<Bytes, Bytes> aliases = aliasMap({"." + first + ".txt", second + ".txt"});
  EXPECT_EQ(aliases.at(second + ".txt"), hashedAlias(second, "REPOR", "TXT"));
  // The leading dot is left out of the key, so the hidden name starts from the same slot as the
  // visible one and has to probe past it.
  EXPECT_EQ(aliases.at("." + first + ".txt"), hashedAlias(first, "REPOR", "TXT", 1));
}

TEST(DosNamesTest, APrefixRunsOutAfterAllSlots) {
  std::vector<Bytes> names;
  // The names share prefix and extension, so they compete for 1296 aliases with 1300 names.
  for (int n = 0; n < kHashSlots + 4; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%05d.dat", n);
    names.push_back(name);
  }
  const std::vector<Bytes> aliases = computeAliases(names);
  const std::set<Bytes> distinct(aliases.begin(), aliases.end());
  EXPECT_EQ(std::count(aliases.begin(), aliases.end(), ""), 4);
  // The four names left over have an empty alias, which the set holds once; the rest being
  // distinct shows that no alias was given twice.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kHashSlots) + 1);  // with ""
}

TEST(DosNamesTest, NewEntriesGetHostNamesByTheCreationRules) {
  const Bytes report = hashedAlias("Report Final", "REPOR", "");
  struct Case {
    std::vector<Bytes> names;
    Bytes dosName;
    Bytes hostName;
  };
  // A DOS stem that belongs to an existing entry brings back that entry's host spelling, and the
  // new extension follows the case of the extensions beside it: .txt leads to .bak, .TXT to .BAK.
  // Without such an entry the name is lowercased. An empty result means that no host name can be
  // given.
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
      // The rules give "notes.bak", whose alias would be the plain NOTES.BAK.
      {{"NOTES.TXT", "notes.txt"}, hashedAlias("notes", "NOTES", "BAK"), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hostNameForNewEntry(c.names, c.dosName), c.hostName) << c.dosName;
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
