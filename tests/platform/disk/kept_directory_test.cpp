#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

// The kept table of a directory that the program itself keeps changing,
// and that others change too, against what a fresh listing gives.
class KeptDirectoryTest : public testing::DiskFixture {
 protected:
  static std::size_t reads() { return testing::directoryReads(); }
  static std::size_t computations() { return testing::aliasComputations(); }
  // Where the host tells a directory's changes: only there is a kept table
  // followed rather than listed again.
  static bool watched() { return testing::directoryWatcherMade(); }

  // Every entry of the directory as the disk layer has it now, both ways,
  // against the aliases a fresh listing computes.
  void expectAFreshListingsAliases(const std::string& relative, const Bytes& dosDirectory) const {
    std::vector<Bytes> names;
    for (const auto& entry : fs::directory_iterator(hostPath(relative))) {
      names.push_back(entry.path().filename().string());
    }
    const std::vector<Bytes> aliases = computeAliases(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(aliasOfHostEntry(hostPath(relative), names[i]), aliases[i]) << names[i];
      EXPECT_EQ(hostPathOf(dosDirectory + "\\" + aliases[i]), hostPath(relative + "/" + names[i]))
          << aliases[i];
    }
  }

  // A record of a change under way: its name in a held directory.
  struct Record {
    DirectoryHold directory;
    std::string name;
  };

  // What a change of one file asks of the disk, in the engine's order: the
  // names derived from its alias, the backup committed, the log published,
  // the record written and removed, the DOS paths of the file and of its
  // directory for messages and the log's header. In a batch the record
  // stays while the next files' changes begin.
  void changeAsTheEngineDoes(const std::string& relative,
                             std::vector<Record>* batch = nullptr) const {
    const std::string path = hostPath(relative);
    const std::string directory = path.substr(0, path.rfind('/'));
    const Bytes name = path.substr(path.rfind('/') + 1);
    const ChosenFile chosen = chooseHostFile(path);
    const Bytes dosPath = dosPathOfHost(path);
    const int file = openChosenFile(chosen, true);
    const DirectoryHold held = holdDirectoryOfFile(file);
    removeLeftoverTemporaryFiles(held);
    const Bytes alias = aliasOfHostEntry(directory, name);
    ASSERT_EQ(dosPath.substr(dosPath.rfind('\\') + 1), alias);
    const Bytes stem = alias.substr(0, alias.find('.'));
    const DerivedTarget backup = derivedTargetIn(held, stem + ".BAK", name);
    const DerivedTarget log = derivedTargetIn(held, stem + ".LOG", name);
    ASSERT_FALSE(backup.hostPath.empty());
    ASSERT_FALSE(log.hostPath.empty());
    TemporaryFile copy = createTemporaryFileIn(held);
    copySpan(file, copy.file, 0, fileLength(file));
    commitTemporaryFile(copy, backup);
    TemporaryFile logCopy = createTemporaryFileIn(held);
    writeLine(logCopy.file, "Location log for " + dosPath);
    const int logFile = publishTemporaryFile(logCopy, log);
    dosPathOfHost(directory);
    // The record as a change names it: a hidden name beside the file.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(name));
    const Record record{held, ".swaptex-unfinished-" + std::string(hash)};
    writeSmallFile(held, record.name, "A change of this file did not finish:\n" + name + "\n",
                   0644);
    writeSpan(file, 0, "HOWDY", 5);
    closeFile(file);
    closeFile(logFile);
    if (batch != nullptr) {
      batch->push_back(record);
    } else {
      removeHostFile(held, record.name);
    }
    EXPECT_EQ(aliasOfHostEntry(directory, backup.hostName), backup.alias);
    EXPECT_EQ(aliasOfHostEntry(directory, log.hostName), log.alias);
  }
};

TEST_F(KeptDirectoryTest, ChangingManyFilesListsTheirDirectoryOnce) {
  // Hashed names, whose backups join their groups, and plain 8.3 names; the
  // temporary files unnamed, or hidden names that come and go; one change
  // after another, or in a batch whose records stay till its end.
  struct Case {
    const char* names;
    bool namedTemporaries;
    bool batched;
  };
  const Case cases[] = {{"file number %d.txt", false, false},
                        {"file number %d.txt", true, true},
                        {"f%d.txt", false, true},
                        {"f%d.txt", true, false}};
  constexpr int kFiles = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names) + (c.namedTemporaries ? ", named" : ", unnamed") +
                 (c.batched ? ", batched" : ""));
    fs::remove_all(hostPath("tree"));
    freshDiskState();
    testing::diskHooks().namedTemporaryFiles = c.namedTemporaries;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, c.names, i);
      files.push_back(std::string("tree/sub/d/") + name);
      writeFile(files.back(), "hello, world");
    }
    std::vector<Record> records;
    std::vector<Record>* batch = c.batched ? &records : nullptr;
    changeAsTheEngineDoes(files[0], batch);
    if (!watched()) GTEST_SKIP() << "this host does not tell the changes of " << root;
    // Neither the directory nor its ancestors are listed again, nor are
    // the aliases worked out again, however many files change.
    const std::size_t readsBefore = reads();
    const std::size_t computationsBefore = computations();
    for (int i = 1; i < kFiles; ++i) changeAsTheEngineDoes(files[i], batch);
    for (const Record& record : records) removeHostFile(record.directory, record.name);
    EXPECT_EQ(reads(), readsBefore);
    EXPECT_EQ(computations(), computationsBefore);
    expectAFreshListingsAliases("tree/sub/d", "C:\\TREE\\SUB\\D");
    EXPECT_EQ(readFile(files.back()), "HOWDY, world");
  }
}

// Names of a few stems, many of one prefix, some hidden, with twins in case;
// with lookalikes, also aliases of some of them taken as names.
std::vector<Bytes> randomListing(std::mt19937& random, std::size_t count, bool lookalikes) {
  const std::vector<Bytes> stems = {"report", "Report", "REPORT",   "report final", "Report Final",
                                    "a",      "A",      "Data Set", "notes",        "Notes"};
  const std::vector<Bytes> extensions = {"", ".txt", ".TXT", ".Txt", ".bak", ".log", ".json"};
  const auto pick = [&random](const std::vector<Bytes>& from) {
    return from[random() % from.size()];
  };
  std::set<Bytes> names;
  while (names.size() < count) {
    Bytes name = (random() % 8 == 0 ? "." : "") + pick(stems);
    if (random() % 4 != 0) name += " " + std::to_string(random() % 700);
    names.insert(name + pick(extensions));
  }
  if (lookalikes) {
    const std::vector<Bytes> aliases = computeAliases({names.begin(), names.end()});
    for (std::size_t i = 0; i < count / 20; ++i) names.insert(pick(aliases));
  }
  std::vector<Bytes> listing(names.begin(), names.end());
  std::shuffle(listing.begin(), listing.end(), random);
  return listing;
}

// Two hidden names whose groups start from one slot: the byte-wise smaller
// takes it, and pushes the other on when it comes.
std::pair<Bytes, Bytes> hiddenNamesOfOneSlot() {
  std::map<std::uint32_t, Bytes> seen;
  for (int i = 0;; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "collide %03d", i);
    const std::uint32_t slot = fnv1a32(key) % kHashSlots;
    if (slot + 1 == kHashSlots) continue;  // the next slot would wrap
    const auto [at, fresh] = seen.emplace(slot, key);
    if (!fresh) return {"." + at->second, std::string(".") + key};
  }
}

// Where the quick rules answer for a name that comes or goes, the aliases
// are those a full computation gives; and a hashed alias is always one its
// name may have.
TEST(AliasRulesTest, WhereTheQuickRulesAnswerNoOtherAliasMoves) {
  std::mt19937 random(2027);
  int added = 0;
  int removed = 0;
  for (const bool lookalikes : {false, true, false}) {
    const std::vector<Bytes> names = randomListing(random, 1500, lookalikes);
    const std::vector<Bytes> aliases = computeAliases(names);
    AliasNeighbours neighbours = neighboursAmong(names, aliases);
    neighbours.lookalikes = neighbours.twins = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const AliasKind kind = aliasKindOf(names[i], aliases[i]);
      neighbours.lookalikes = neighbours.lookalikes || kind == AliasKind::Lookalike;
      neighbours.twins = neighbours.twins || kind == AliasKind::LostToTwin;
      if (kind == AliasKind::Hashed || kind == AliasKind::LostToTwin) {
        ASSERT_TRUE(mayBeHashedAliasOf(names[i], aliases[i])) << names[i] << " " << aliases[i];
      }
    }
    for (int tried = 0; tried < 100; ++tried) {
      const std::size_t gone = random() % names.size();
      if (removalMovesNoAlias(names[gone], aliases[gone], neighbours)) {
        ++removed;
        std::vector<Bytes> fewer = names;
        std::vector<Bytes> expected = aliases;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(gone));
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(gone));
        ASSERT_EQ(computeAliases(fewer), expected) << "without " << names[gone];
      }
      const Bytes& model = names[random() % names.size()];
      const char* extensions[] = {".bak", ".log", ".BAK", ".txt", ".json", ""};
      const Bytes candidate = hostStemOf(model) + extensions[random() % 6];
      if (std::find(names.begin(), names.end(), candidate) != names.end()) continue;
      const Bytes quick = aliasOfAddedName(candidate, neighbours);
      if (quick.empty()) continue;
      ++added;
      std::vector<Bytes> more = names;
      more.push_back(candidate);
      std::vector<Bytes> expected = aliases;
      expected.push_back(quick);
      ASSERT_EQ(computeAliases(more), expected) << "with " << candidate;
    }
  }
  EXPECT_GT(added, 50);
  EXPECT_GT(removed, 10);
}

class ChangesOfOthersTest : public KeptDirectoryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangesOfOthersTest, AnEntryMadeByAnotherProgramMeanwhileIsSeen) {
  testing::diskHooks().unwatchedDirectories = !GetParam();
  for (const char* name : {"a.txt", "b.txt", "c.txt", "Report Final.txt", "plain.doc"}) {
    writeFile(std::string("d/") + name, name);
  }
  // Each right after one of the program's own changes, in the same tick.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a name that takes a plain alias from another", [&] { writeFile("d/A.TXT", "upper"); }},
      {"a name that joins a group", [&] { writeFile("d/Report Final.bak", "backup"); }},
      {"a removal", [&] { fs::remove(hostPath("d/b.txt")); }},
      {"a rename", [&] { fs::rename(hostPath("d/c.txt"), hostPath("d/Moved Away.txt")); }},
      {"a directory for a file",
       [&] {
         fs::remove(hostPath("d/plain.doc"));
         makeDir("d/plain.doc");
       }},
      {"a file renamed over another",
       [&] {
         writeFile("d/new a.txt", "newer");
         fs::rename(hostPath("d/new a.txt"), hostPath("d/a.txt"));
       }},
  };
  int round = 0;
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    expectAFreshListingsAliases("d", "C:\\D");
    closeFile(createFile("C:\\D\\OWN" + std::to_string(round++) + ".TXT"));
    change();
    expectAFreshListingsAliases("d", "C:\\D");
  }
  EXPECT_EQ(readFile("d/A.TXT"), "upper");
  EXPECT_EQ(hostPathOf("C:\\D\\A.TXT"), hostPath("d/A.TXT"));
  EXPECT_EQ(entryKindOf("C:\\D\\PLAIN.DOC"), EntryKind::Directory);
  EXPECT_EQ(readFile("d/a.txt"), "newer");
  if (!GetParam()) {
    EXPECT_FALSE(watched());
  }
}

INSTANTIATE_TEST_SUITE_P(WatchedOrNot, ChangesOfOthersTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Watched" : "Unwatched"; });

TEST_F(KeptDirectoryTest, AliasesFollowedAreThoseAFreshListingComputes) {
  // Names whose 8.3 stems collide: groups of one prefix, case twins of
  // names and of extensions (further layers), a plain name spelled as a
  // hashed alias, hidden names of the program and of others; and, in a
  // second round, a prefix so full that its hashes grow a digit. Each step
  // adds a name of the pool or takes one away, and the table follows.
  const auto [firstOfSlot, pushedOn] = hiddenNamesOfOneSlot();
  const std::vector<Bytes> pool = {
      "Report Final.txt",
      "Report Final.bak",
      "Report Final.log",
      "Report Finale.txt",
      "Report Fin.txt",
      "REPORT FINAL.TXT",
      "Report Final.TXT",
      "notes.txt",
      "NOTES.TXT",
      "Notes.txt",
      "notes.bak",
      "a.txt",
      "A.TXT",
      ".hidden",
      ".Report Final.txt",
      ".Report Final.bak",
      "readme",
      "README",
      "Report Final",
      "report final.txt",
      ".swaptex-unfinished-00112233aabbccdd",
      ".swaptex-Ab12Cd.tmp",
      "Sub Dir",
      "x.y.z.txt",
      "REPOR~" + hashDigits(fnv1a32("Report Finale") % kHashSlots) + ".TXT",
      firstOfSlot,
      pushedOn};
  for (const int fillers : {0, 1400}) {
    SCOPED_TRACE(fillers);
    fs::remove_all(hostPath("d"));
    writeFile("d/keep.txt");
    for (int i = 0; i < fillers; ++i) writeFile("d/Report number " + std::to_string(i) + ".txt");
    expectAFreshListingsAliases("d", "C:\\D");
    if (!watched()) GTEST_SKIP() << "this host does not tell the changes of " << root;
    const std::size_t readsBefore = reads();
    std::vector<bool> present(pool.size(), false);
    const auto toggle = [&](std::size_t pick) {
      const std::string path = "d/" + pool[pick];
      SCOPED_TRACE((present[pick] ? "away: " : "added: ") + pool[pick]);
      if (present[pick]) {
        fs::remove(hostPath(path));
      } else if (pool[pick] == "Sub Dir") {
        makeDir(path);
      } else {
        writeFile(path);
      }
      present[pick] = !present[pick];
      std::vector<Bytes> names;
      for (const auto& entry : fs::directory_iterator(hostPath("d"))) {
        names.push_back(entry.path().filename().string());
      }
      const std::vector<Bytes> aliases = computeAliases(names);
      // Each alias to its entry first, in the order of the aliases (a slot
      // before the next), then each entry to its alias: the first lookups
      // come while the table has just followed the step. The fillers in a
      // sample: every name of the pool moves their aliases.
      std::vector<std::size_t> byAlias(names.size());
      std::iota(byAlias.begin(), byAlias.end(), 0);
      std::sort(byAlias.begin(), byAlias.end(),
                [&](std::size_t a, std::size_t b) { return aliases[a] < aliases[b]; });
      for (const std::size_t i : byAlias) {
        if (names[i].starts_with("Report number") && i % 97 != 0) continue;
        ASSERT_EQ(hostPathOf("C:\\D\\" + aliases[i]), hostPath("d/" + names[i])) << aliases[i];
      }
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].starts_with("Report number") && i % 97 != 0) continue;
        ASSERT_EQ(aliasOfHostEntry(hostPath("d"), names[i]), aliases[i]) << names[i];
      }
    };
    // First the moves that take other aliases along: a hidden group pushed
    // on by one that comes, and back when it goes; a layer emptied onto the
    // one before; a twin's plain alias given back; a group's last member
    // gone from a slot others probed past; a plain name in the slot that
    // the group of Report Finale would take, and that name gone. Then at
    // random.
    for (const std::size_t pick :
         {26, 25, 25, 24, 0, 6, 1, 6, 0, 7, 8, 8, 7, 3, 4, 4, 24, 3, 14, 15, 14, 15}) {
      toggle(pick);
      if (HasFatalFailure()) return;
    }
    std::mt19937 random(15);
    for (int step = 0; step < 200 && !HasFatalFailure(); ++step) toggle(random() % pool.size());
    EXPECT_EQ(reads(), readsBefore);
  }
}

TEST_F(KeptDirectoryTest, AChildOfAForkLeavesItsParentWhatTheHostTells) {
  // What the host tells the parent reaches the child too, through the same
  // descriptor: a child that took it would leave the parent's table behind.
  writeFile("d/a.txt");
  expectAFreshListingsAliases("d", "C:\\D");
  if (!watched()) GTEST_SKIP() << "this host does not tell the changes of " << root;
  writeFile("d/Report Final.txt");
  const pid_t child = fork();
  if (child == 0) {
    const bool found = !aliasOfHostEntry(hostPath("d"), "Report Final.txt").empty();
    _exit(found ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Another change told after it, so that the parent's table is followed.
  writeFile("d/b.txt");
  expectAFreshListingsAliases("d", "C:\\D");
}

// A watch costs the process some milliseconds at its end: a directory of a
// few entries is listed again instead, and only one of thousands is watched.
TEST_F(KeptDirectoryTest, OnlyADirectoryOfManyEntriesIsWatched) {
  writeFile("probe/a.txt");
  EXPECT_FALSE(findFirst("C:\\PROBE\\*.*", 0).empty());
  if (!watched()) GTEST_SKIP() << "this host does not tell the changes of " << root;
  // No watch and no kept table from here on; the same drive C:.
  freshDiskState();
  testing::diskHooks().directoriesLookLarge = false;
  writeFile("few/a.txt");
  writeFile("few/b.txt");
  EXPECT_FALSE(findFirst("C:\\FEW\\*.*", 0).empty());
  EXPECT_FALSE(watched());
  for (int i = 0; i < 4000; ++i) writeFile("many/a long file name " + std::to_string(i) + ".txt");
  EXPECT_FALSE(findFirst("C:\\MANY\\*.*", 0).empty());
  EXPECT_TRUE(watched());
}

}  // namespace
}  // namespace swaptex
