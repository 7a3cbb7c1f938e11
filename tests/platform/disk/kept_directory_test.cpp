#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

// The kept table of a directory that the program itself keeps changing,
// and that others change too, against what a fresh listing gives.
class KeptDirectoryTest : public testing::DiskFixture {
 protected:
  static std::size_t reads() { return diskState().directories.reads; }
  static std::size_t computations() { return diskState().directories.aliasComputations; }
  // Where the host tells a directory's changes: only there is a kept table
  // followed rather than listed again.
  static bool watched() { return diskState().directories.watcher >= 0; }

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

  // What a change of one file asks of the disk, in the engine's order: the
  // names derived from its alias, the backup committed, the log published,
  // the record written and removed, the DOS paths of the file and of its
  // directory for messages and the log's header.
  void changeAsTheEngineDoes(const std::string& relative) const {
    const std::string path = hostPath(relative);
    const std::string directory = path.substr(0, path.rfind('/'));
    const Bytes name = path.substr(path.rfind('/') + 1);
    const ChosenFile chosen = chooseHostFile(path);
    const Bytes dosPath = dosPathOfHost(path);
    removeLeftoverTemporaryFiles(directory);
    const Bytes alias = aliasOfHostEntry(directory, name);
    ASSERT_EQ(dosPath.substr(dosPath.rfind('\\') + 1), alias);
    const Bytes stem = alias.substr(0, alias.find('.'));
    const DerivedTarget backup = derivedTargetIn(directory, stem + ".BAK", name);
    const DerivedTarget log = derivedTargetIn(directory, stem + ".LOG", name);
    ASSERT_FALSE(backup.hostPath.empty());
    ASSERT_FALSE(log.hostPath.empty());
    const int file = openChosenFile(chosen, true);
    TemporaryFile copy = createTemporaryFileIn(directory);
    copySpan(file, copy.file, 0, fileLength(file));
    commitTemporaryFile(copy, backup);
    TemporaryFile logCopy = createTemporaryFileIn(directory);
    writeLine(logCopy.file, "Location log for " + dosPath);
    const int logFile = publishTemporaryFile(logCopy, log);
    dosPathOfHost(directory);
    const ChangeRecord record = changeRecordOf(file);
    writeChangeRecord(record);
    writeBytes(file, 0, "HOWDY");
    closeFile(file);
    closeFile(logFile);
    removeChangeRecord(record);
    EXPECT_EQ(aliasOfHostEntry(directory, backup.hostName), backup.alias);
    EXPECT_EQ(aliasOfHostEntry(directory, log.hostName), log.alias);
  }
};

TEST_F(KeptDirectoryTest, ChangingManyFilesListsTheirDirectoryOnce) {
  // Hashed names, whose backups join their groups, and plain 8.3 names; the
  // temporary files unnamed, or hidden names that come and go.
  struct Case {
    const char* names;
    bool namedTemporaries;
  };
  const Case cases[] = {{"file number %d.txt", false},
                        {"file number %d.txt", true},
                        {"f%d.txt", false},
                        {"f%d.txt", true}};
  constexpr int kFiles = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names) + (c.namedTemporaries ? ", named" : ", unnamed"));
    fs::remove_all(hostPath("tree"));
    resetDiskState();
    diskState().rootHost = root;
    diskState().currentHostOverride = root;
    diskState().namedTemporaryFiles = c.namedTemporaries;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, c.names, i);
      files.push_back(std::string("tree/sub/d/") + name);
      writeFile(files.back(), "hello, world");
    }
    changeAsTheEngineDoes(files[0]);
    if (!watched()) GTEST_SKIP() << "this host does not tell the changes of " << root;
    // Neither the directory nor its ancestors are listed again, nor are
    // the aliases worked out again, however many files change.
    const std::size_t readsBefore = reads();
    const std::size_t computationsBefore = computations();
    for (int i = 1; i < kFiles; ++i) changeAsTheEngineDoes(files[i]);
    EXPECT_EQ(reads(), readsBefore);
    EXPECT_EQ(computations(), computationsBefore);
    expectAFreshListingsAliases("tree/sub/d", "C:\\TREE\\SUB\\D");
    EXPECT_EQ(readFile(files.back()), "HOWDY, world");
  }
}

class ChangesOfOthersTest : public KeptDirectoryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangesOfOthersTest, AnEntryMadeByAnotherProgramMeanwhileIsSeen) {
  diskState().unwatchedDirectories = !GetParam();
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
}

INSTANTIATE_TEST_SUITE_P(WatchedOrNot, ChangesOfOthersTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Watched" : "Unwatched"; });

TEST_F(KeptDirectoryTest, AliasesFollowedAreThoseAFreshListingComputes) {
  // Names whose 8.3 stems collide: groups of one prefix, case twins of
  // names and of extensions (further layers), a plain name spelled as a
  // hashed alias, hidden names of the program and of others; and, in a
  // second round, a prefix so full that its hashes grow a digit. Each step
  // adds a name of the pool or takes one away, and the table follows.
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
      "REPOR~" + hashDigits(fnv1a32("Report Finale") % kHashSlots) + ".TXT"};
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
      for (std::size_t i = 0; i < names.size(); ++i) {
        // The fillers' aliases in a sample: every name of the pool moves them.
        if (names[i].starts_with("Report number") && i % 97 != 0) continue;
        ASSERT_EQ(aliasOfHostEntry(hostPath("d"), names[i]), aliases[i]) << names[i];
        ASSERT_EQ(hostPathOf("C:\\D\\" + aliases[i]), hostPath("d/" + names[i])) << aliases[i];
      }
    };
    // First the moves that take other aliases along: a layer emptied onto
    // the one before, a twin's plain alias given back, a group's last
    // member gone from a slot others probed past; then at random.
    // A plain name in the slot the group of Report Finale would take comes
    // and goes as well.
    for (const std::size_t pick : {24, 0, 6, 1, 6, 0, 7, 8, 8, 7, 3, 4, 4, 24, 3, 14, 15, 14, 15}) {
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

}  // namespace
}  // namespace swaptex
