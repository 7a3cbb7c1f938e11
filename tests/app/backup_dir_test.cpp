// --backup-dir: backups and logs under one directory, each at its file's
// real path and named after the whole host name, so that every name of the
// file finds them, the tree itself left with no new entries; the record of
// an unfinished change beside the file names the backup, so that every
// later run finds it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "command_line_run.h"
#include "engine/change.h"
#include "platform/disk/disk.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"

namespace swaptex {
namespace {

using testing::DiskEvent;

namespace fs = std::filesystem;

// Two occurrences further apart than a step of the change (a megabyte),
// so that a run can be killed between them.
Bytes twoChunkText() {
  Bytes content(std::size_t{3} << 20, '.');
  content.replace(10, 3, "abc");
  content.replace(std::size_t{2} << 20, 3, "abc");
  return content;
}

class BackupDirTest : public testing::DiskFixture {
 protected:
  using Outcome = testing::CommandLineOutcome;

  Outcome run(const std::vector<std::string>& arguments) {
    return testing::runArguments(arguments);
  }

  // Every entry under a directory (hidden ones too), links not followed:
  // its path below it and its bytes, "<dir>" or "-> target".
  std::map<std::string, std::string> tree(const std::string& relative) const {
    std::map<std::string, std::string> found;
    const fs::path top = hostPath(relative);
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
      const std::string name = fs::relative(it->path(), top).string();
      if (it->is_symlink()) {
        found[name] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_directory()) {
        found[name] = "<dir>";
      } else {
        found[name] = readFile(relative + "/" + name);
      }
    }
    return found;
  }

  // Where bk keeps the backups of a file or directory: at its real path.
  std::string inBk(const std::string& relative) const { return "bk" + hostPath(relative); }

  // What tree("bk") is when it holds only these entries of a directory's
  // files: the directories made on the way to its place, and them.
  std::map<std::string, std::string> bkHolding(
      const std::string& directory, const std::map<std::string, std::string>& entries) const {
    std::map<std::string, std::string> held;
    std::string way;
    for (const fs::path& part : fs::path(hostPath(directory)).relative_path()) {
      way += (way.empty() ? "" : "/") + part.string();
      held[way] = "<dir>";
    }
    for (const auto& [name, bytes] : entries) held[way + "/" + name] = bytes;
    return held;
  }

  // The hidden records beside the files of a directory.
  std::vector<std::string> records(const std::string& relative) const {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : tree(relative)) {
      if (name.starts_with(".swaptex-unfinished-")) found.push_back(bytes);
    }
    return found;
  }

  // The engine's run on a host file, as the -r walk makes it: the
  // directory of backups given in full.
  ChangeResult changeWithBackupsIn(const std::string& file, const std::string& backupDir) {
    ChangeRequest request;
    request.fileName = dosPathOfHost(hostPath(file));
    request.findText = "abc";
    request.replaceText = "xyz";
    request.backupDirHost = backupDir;
    return runChange(request, {});
  }

  // A change of src/letter.txt with its backup in bk, killed at the first
  // write after its first write to the file (the log's next line): the file
  // is partly changed and its record stays.
  void killMidChange() {
    writeFile("src/letter.txt", twoChunkText());
    const std::string file = hostPath("src/letter.txt");
    EXPECT_EXIT(
        {
          bool fileWritten = false;
          testing::diskHooks().observer = [&](const DiskEvent& event) {
            if (event.kind != DiskEvent::Kind::Write) return;
            if (fileWritten) std::raise(SIGKILL);
            fileWritten = event.path == file;
          };
          run({"--backup-dir", hostPath("bk"), "abc", "xyz", file});
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_NE(readFile("src/letter.txt"), twoChunkText());
  }
};

TEST_F(BackupDirTest, BackupsAndLogsGoUnderTheDirectoryByTheirWholeNames) {
  writeFile("src/notes.txt", "one abc");
  writeFile("src/notes.md", "two abc");
  makeDir("bk");
  // The directory may be named through a link: it is resolved once.
  fs::create_directory_symlink(hostPath("bk"), hostPath("bk-link"));
  const std::string txt = hostPath("src/notes.txt");
  const std::string md = hostPath("src/notes.md");
  std::vector<DiskEvent> events;
  testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
  const Outcome outcome = run({"--backup-dir", hostPath("bk-link"), "abc", "xyz", txt, md});
  testing::diskHooks().observer = nullptr;
  EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
  EXPECT_EQ(readFile("src/notes.txt"), "one xyz");
  EXPECT_EQ(readFile("src/notes.md"), "two xyz");
  const auto logOf = [](const std::string& host) {
    return "Location log for " + dosPathOfHost(host) + "\r\n" + Bytes(75, '\xC4') +
           "\r\nABC found at  5 \r\n";
  };
  const std::map<std::string, std::string> backups = {{"notes.txt.bak", "one abc"},
                                                      {"notes.txt.log", logOf(txt)},
                                                      {"notes.md.bak", "two abc"},
                                                      {"notes.md.log", logOf(md)}};
  EXPECT_EQ(tree("bk"), bkHolding("src", backups));
  EXPECT_EQ(tree("src"), (std::map<std::string, std::string>{{"notes.txt", "one xyz"},
                                                             {"notes.md", "two xyz"}}));
  // Nor did anything but each file and its record reach the tree meanwhile.
  for (const DiskEvent& event : events) {
    if (!event.path.starts_with(hostPath("src/"))) continue;
    EXPECT_TRUE(event.path == txt || event.path == md ||
                event.path.starts_with(hostPath("src/.swaptex-unfinished-")))
        << event.path;
  }

  // A rerun that finds nothing to change keeps both backups.
  const Outcome again = run({"--backup-dir", hostPath("bk"), "abc", "xyz", txt, md});
  EXPECT_EQ(again.status, kExitNoMatch) << again.err;
  EXPECT_EQ(tree("bk"), bkHolding("src", backups));

  // And the backups go back where they came from.
  const Outcome restore = run({"--restore", "--backup-dir", hostPath("bk"), txt, md});
  EXPECT_EQ(restore.status, kExitChanged) << restore.err;
  EXPECT_EQ(readFile("src/notes.txt"), "one abc");
  EXPECT_EQ(readFile("src/notes.md"), "two abc");
  EXPECT_EQ(tree("src").size(), 2u);

  // A killed run's leftover in the directory (named, or an unnamed copy
  // given a name on its way over an old backup) goes with the next backup
  // made there.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
    testing::diskHooks().namedTemporaryFiles = named;
    writeFile(inBk("src") + "/.swaptex-Left01.tmp", "a killed run's copy");
    writeFile("src/notes.txt", "one abc");
    EXPECT_EQ(run({"--backup-dir", hostPath("bk"), "abc", "xyz", txt}).status, kExitChanged);
    EXPECT_EQ(tree("bk"), bkHolding("src", backups));
    EXPECT_EQ(tree("src").size(), 2u);
  }
}

TEST_F(BackupDirTest, TwoFilesOfOneNameKeepBackupsOfTheirOwn) {
  const std::string a = hostPath("a/notes.txt");
  const std::string b = hostPath("b/notes.txt");
  const std::vector<std::vector<std::string>> namings = {
      {a, b}, {"-r", hostPath("a"), hostPath("b")}, {"-r", hostPath("")}};
  for (const std::vector<std::string>& files : namings) {
    SCOPED_TRACE(files.back());
    fs::remove_all(hostPath("bk"));
    makeDir("bk");
    writeFile("a/notes.txt", "abc of a");
    writeFile("b/notes.txt", "abc of b");
    std::vector<std::string> change = {"--backup-dir", hostPath("bk"), "abc", "xyz"};
    change.insert(change.end(), files.begin(), files.end());
    const Outcome outcome = run(change);
    EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
    EXPECT_EQ(readFile(inBk("a/notes.txt.bak")), "abc of a");
    EXPECT_EQ(readFile(inBk("b/notes.txt.bak")), "abc of b");
    // Each comes back from its own.
    const Outcome restore = run({"--restore", "--backup-dir", hostPath("bk"), b});
    EXPECT_EQ(restore.status, kExitChanged) << restore.err;
    EXPECT_EQ(readFile("b/notes.txt"), "abc of b");
    EXPECT_EQ(readFile("a/notes.txt"), "xyz of a");
  }
}

TEST_F(BackupDirTest, ABackupOfAnotherFileAtAFilesPlaceIsNeverTaken) {
  writeFile("a/notes.txt", "abc of a");
  writeFile("b/notes.txt", "abc of b");
  makeDir("bk");
  const std::string a = hostPath("a/notes.txt");
  const std::string b = hostPath("b/notes.txt");
  ASSERT_EQ(run({"--backup-dir", hostPath("bk"), "abc", "xyz", a}).status, kExitChanged);
  // Moved to b's place, a's backup and log still say whose they are; with
  // the log that names a or without it, the backup itself does.
  makeDir(inBk("b"));
  for (const std::string suffix : {".bak", ".log"}) {
    fs::rename(hostPath(inBk("a/notes.txt" + suffix)), hostPath(inBk("b/notes.txt" + suffix)));
  }
  for (const bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with its log" : "its log removed");
    if (!withLog) fs::remove(hostPath(inBk("b/notes.txt.log")));
    const auto before = tree("bk");
    const Outcome restore = run({"--restore", "--backup-dir", hostPath("bk"), b});
    EXPECT_EQ(restore.status, kExitTrouble);
    EXPECT_NE(
        restore.err.find(": It is the backup of another file: " + a + ". Nothing was changed."),
        std::string::npos)
        << restore.err;
    const Outcome change = run({"--backup-dir", hostPath("bk"), "abc", "xyz", b});
    EXPECT_EQ(change.status, kExitTrouble);
    EXPECT_NE(
        change.err.find(b + ": Cannot write the backup to: " + hostPath(inBk("b/notes.txt.bak")) +
                        ": It is the backup of another file: " + a + ". Nothing was changed."),
        std::string::npos)
        << change.err;
    EXPECT_EQ(readFile("b/notes.txt"), "abc of b");
    EXPECT_EQ(tree("bk"), before);
  }
}

TEST_F(BackupDirTest, AWalkedTreeKeepsItsShapeUnderTheDirectory) {
  writeFile("src/a/notes.txt", "abc of a");
  writeFile("src/b/notes.txt", "abc of b");
  writeFile("src/top.txt", "abc on top");
  makeDir("bk");
  const std::map<std::string, std::string> before = tree("src");
  const Outcome outcome =
      run({"-r", "--backup-dir", hostPath("bk"), "abc", "xyz", hostPath("src")});
  EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
  EXPECT_EQ(readFile(inBk("src/a/notes.txt.bak")), "abc of a");
  EXPECT_EQ(readFile(inBk("src/b/notes.txt.bak")), "abc of b");
  EXPECT_EQ(readFile(inBk("src/top.txt.bak")), "abc on top");
  // The tree gains no entries.
  std::map<std::string, std::string> after = tree("src");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after["a/notes.txt"], "xyz of a");
  // And every file comes back.
  const Outcome restore = run({"-r", "--restore", "--backup-dir", hostPath("bk"), hostPath("src")});
  EXPECT_EQ(restore.status, kExitChanged) << restore.err;
  EXPECT_EQ(tree("src"), before);
}

TEST_F(BackupDirTest, EveryNameOfAFileFindsItsOneBackup) {
  writeFile("src/sub/c.dat", "abc in c");
  writeFile("src/top.txt", "abc on top");
  writeFile("list", hostPath("src/sub/c.dat") + '\0');
  makeDir("bk");
  fs::create_symlink(hostPath("src/sub/c.dat"), hostPath("c-link"));
  fs::create_directory_symlink(hostPath("src"), hostPath("src-link"));
  const std::string bk = hostPath("bk");
  ASSERT_EQ(run({"-r", "--backup-dir", bk, "abc", "xyz", hostPath("src")}).status, kExitChanged);
  const auto backups = tree("bk");
  ASSERT_EQ(readFile(inBk("src/sub/c.dat.bak")), "abc in c");

  // Relative names are taken from the current directory.
  const fs::path current = fs::current_path();
  fs::current_path(root);
  struct Case {
    std::string name;
    std::vector<std::string> given;  // after --restore --backup-dir
  };
  const std::vector<Case> cases = {
      {"the file alone", {bk, hostPath("src/sub/c.dat")}},
      {"a relative name", {"bk", "src/sub/../sub/c.dat"}},
      {"a link to the file", {bk, hostPath("c-link")}},
      {"a linked directory on the way", {bk, hostPath("src-link/sub/c.dat")}},
      {"a walk of its own directory", {bk, "-r", hostPath("src/sub")}},
      {"a walk through a linked directory", {bk, "-r", hostPath("src-link")}},
      {"a list of names", {bk, "--files0-from", hostPath("list")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("src/sub/c.dat", "xyz in c");
    std::vector<std::string> arguments = {"--restore", "--backup-dir"};
    arguments.insert(arguments.end(), c.given.begin(), c.given.end());
    const Outcome restored = run(arguments);
    EXPECT_EQ(restored.status, kExitChanged) << restored.err;
    EXPECT_EQ(readFile("src/sub/c.dat"), "abc in c");
  }
  // And a change through another name replaces that same backup.
  ASSERT_EQ(run({"--backup-dir", "bk", "abc", "xyz", "c-link"}).status, kExitChanged);
  fs::current_path(current);
  EXPECT_EQ(readFile("src/sub/c.dat"), "xyz in c");
  EXPECT_EQ(tree("bk"), backups);
}

TEST_F(BackupDirTest, MissingDirectoriesAreMadeOnlyForABackupAndPrivate) {
  writeFile("src/a.txt", "abc");
  writeFile("src/none.txt", "nothing");
  makeDir("bk");
  const std::string place = backupDirectoryFor(hostPath("bk"), hostPath("src/a.txt"));
  ASSERT_EQ(place, hostPath(inBk("src")));
  EXPECT_TRUE(changeWithBackupsIn("src/none.txt", place).failure.empty());
  EXPECT_TRUE(tree("bk").empty());
  const ChangeResult result = changeWithBackupsIn("src/a.txt", place);
  EXPECT_EQ(result.changeCount, 1) << oneLineOf(result.failure);
  EXPECT_EQ(readFile(inBk("src/a.txt.bak")), "abc");
  for (const auto& [made, bytes] : tree("bk")) {
    if (bytes != "<dir>") continue;
    struct stat info {};
    ASSERT_EQ(stat(hostPath("bk/" + made).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
  EXPECT_EQ(tree("src").size(), 2u);
}

TEST_F(BackupDirTest, AFilesPlaceFollowsItsRealPathAndNeverLiesInsideTheDirectory) {
  struct Case {
    std::string root, file, place;
  };
  const std::vector<Case> cases = {
      {"/bk", "/a/b/c.dat", "/bk/a/b"},
      {"/bk", "/c.dat", "/bk"},
      {"/bk", "/bk2/c.dat", "/bk/bk2"},
      {"/b/k", "/b/c.dat", "/b/k/b"},
      // A file of the directory itself.
      {"/bk", "/bk/c.dat", ""},
      {"/bk", "/bk/a/c.dat", ""},
      {"/", "/a/c.dat", ""},
      // What is no real path.
      {"/bk", "a/c.dat", ""},
      {"/bk", "/a//c.dat", ""},
      {"/bk", "/a/./c.dat", ""},
      {"/bk", "/a/../c.dat", ""},
      {"/bk", "/a/", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backupDirectoryFor(c.root, c.file), c.place) << c.root << " " << c.file;
  }
}

TEST_F(BackupDirTest, AFileInsideTheDirectoryOfBackupsIsRefused) {
  // The directory lies in the walked tree: its backups are left out of the
  // walk, and a file of the user's there is refused, run after run.
  writeFile("src/a.txt", "abc");
  writeFile("src/bk/mine.txt", "abc");
  const std::string bk = hostPath("src/bk");
  for (const int time : {1, 2}) {
    SCOPED_TRACE(time);
    const Outcome outcome = run({"-r", "--backup-dir", bk, "abc", "xyz", hostPath("src")});
    EXPECT_EQ(outcome.status, kExitTrouble);
    EXPECT_NE(outcome.err.find(hostPath("src/bk/mine.txt") +
                               ": it lies inside --backup-dir, whose files are never changed"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(readFile("src/a.txt"), "xyz");
    EXPECT_EQ(readFile("src/bk" + hostPath("src/a.txt.bak")), "abc");
    EXPECT_EQ(readFile("src/bk/mine.txt"), "abc");
  }
  const auto backups = tree("src/bk");
  EXPECT_EQ(std::count_if(backups.begin(), backups.end(),
                          [](const auto& entry) { return entry.second != "<dir>"; }),
            3);
  // Named alone, with --restore too.
  for (const bool restore : {false, true}) {
    const std::string file = hostPath("src/bk/mine.txt");
    const Outcome outcome = restore ? run({"--restore", "--backup-dir", bk, file})
                                    : run({"--backup-dir", bk, "abc", "xyz", file});
    EXPECT_EQ(outcome.status, kExitTrouble);
    EXPECT_NE(outcome.err.find("it lies inside --backup-dir"), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(tree("src/bk"), backups);
}

TEST_F(BackupDirTest, AKilledChangeIsFoundThroughItsRecordByEveryLaterRun) {
  makeDir("bk");
  const std::string file = hostPath("src/letter.txt");
  const std::string backup = hostPath(inBk("src/letter.txt.bak"));
  struct Case {
    std::string name;
    std::vector<std::string> restore;
  };
  const std::vector<Case> cases = {
      {"restored without the option", {"--restore", file}},
      {"restored with it", {"--restore", "--backup-dir", hostPath("bk"), file}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    killMidChange();
    EXPECT_TRUE(readFile(inBk("src/letter.txt.bak")) == twoChunkText());
    const std::vector<std::string> recorded = records("src");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].ends_with("\nbackup-path " + backup + "\n")) << recorded[0];

    // Any change is refused, naming the backup and the record; nothing is
    // written, beside the file or in the directory.
    const auto treeBefore = tree("src");
    const auto backupsBefore = tree("bk");
    for (const bool withOption : {false, true}) {
      const Outcome refused = withOption ? run({"--backup-dir", hostPath("bk"), "abc", "xyz", file})
                                         : run({"abc", "xyz", file});
      EXPECT_EQ(refused.status, kExitTrouble);
      EXPECT_NE(refused.err.find("The last change of this file did not finish: " + file +
                                 ". The backup holds the original: " + backup + "."),
                std::string::npos)
          << refused.err;
      EXPECT_NE(
          refused.err.find("The record of the change: " + hostPath("src/.swaptex-unfinished-")),
          std::string::npos)
          << refused.err;
      EXPECT_EQ(tree("src"), treeBefore);
      EXPECT_EQ(tree("bk"), backupsBefore);
    }

    const Outcome restored = run(c.restore);
    EXPECT_EQ(restored.status, kExitChanged) << restored.err;
    EXPECT_TRUE(readFile("src/letter.txt") == twoChunkText());
    EXPECT_TRUE(records("src").empty());
  }

  // A backup copied back by hand ends the unfinished change too, for a run
  // without the option, which then keeps its backup beside the file.
  killMidChange();
  fs::copy_file(backup, file, fs::copy_options::overwrite_existing);
  const Outcome changed = run({"abc", "xyz", file});
  EXPECT_EQ(changed.status, kExitChanged) << changed.err;
  EXPECT_TRUE(records("src").empty());
  EXPECT_TRUE(readFile("src/letter.bak") == twoChunkText());
}

TEST_F(BackupDirTest, LinksAndOtherEntriesInTheDirectoryAreNeverWrittenThrough) {
  writeFile("src/a.txt", "abc");
  writeFile("outside/kept", "someone else's");
  // Each case plants its entry at or above the file's place in bk.
  struct Case {
    std::string name;
    void (*make)(const fs::path& place, const fs::path& outside);
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a link at the backup's name",
       [](const fs::path& place, const fs::path& outside) {
         fs::create_directories(place);
         fs::create_symlink(outside / "kept", place / "a.txt.bak");
       },
       "It is a link."},
      {"a link at the log's name",
       [](const fs::path& place, const fs::path& outside) {
         fs::create_directories(place);
         fs::create_symlink(outside / "new", place / "a.txt.log");
       },
       "It is a link."},
      {"a directory at the backup's name",
       [](const fs::path& place, const fs::path&) { fs::create_directories(place / "a.txt.bak"); },
       "It is a directory."},
      {"a linked directory",
       [](const fs::path& place, const fs::path& outside) {
         fs::create_directories(place.parent_path());
         fs::create_directory_symlink(outside, place);
       },
       "A directory on its way is a link or no directory."},
      {"a linked directory above a missing one",
       [](const fs::path& place, const fs::path& outside) {
         fs::create_directories(place.parent_path().parent_path());
         fs::create_directory_symlink(outside, place.parent_path());
       },
       "A directory on its way is a link or no directory."},
      {"a file on the way",
       [](const fs::path& place, const fs::path&) {
         fs::create_directories(place.parent_path());
         std::fclose(std::fopen(place.c_str(), "w"));
       },
       "A directory on its way is a link or no directory."},
  };
  const std::string place = backupDirectoryFor(hostPath("bk"), hostPath("src/a.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(hostPath("bk"));
    makeDir("bk");
    c.make(place, hostPath("outside"));
    const auto outsideBefore = tree("outside");
    const auto backupsBefore = tree("bk");
    const ChangeResult result = changeWithBackupsIn("src/a.txt", place);
    EXPECT_EQ(result.failedStep, ChangeStep::Checks);
    const std::string said = oneLineOf(result.failure);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("Nothing was changed."), std::string::npos) << said;
    EXPECT_EQ(readFile("src/a.txt"), "abc");
    EXPECT_EQ(tree("src").size(), 1u);
    EXPECT_EQ(tree("outside"), outsideBefore);
    EXPECT_EQ(tree("bk"), backupsBefore);
  }
}

// Another user who may rename entries beside the directory of backups swaps
// it for a link to someone else's directory while a run works in it, at
// each of the run's names and flushes in turn: the run goes on in the
// directory it checked, and nothing is written or read through the link.
TEST_F(BackupDirTest, ADirectorySwappedForALinkMidRunIsNeverEnteredThroughIt) {
  const std::string file = hostPath("src/data.txt");
  const std::string keep = hostPath("keep");
  // The file's place under the directory, and the same place in the victim's.
  const std::string backup = "keep" + hostPath("src") + "/data.txt.bak";
  const std::string victims = "victim" + hostPath("src") + "/data.txt";
  const auto swap = [&] {
    fs::rename(keep, hostPath("keep.moved"));
    fs::create_directory_symlink(hostPath("victim"), keep);
  };
  const auto unswap = [&] {
    fs::remove(keep);
    fs::rename(hostPath("keep.moved"), keep);
  };
  for (int at = 1;; ++at) {
    SCOPED_TRACE("swapped at call " + std::to_string(at));
    fs::remove_all(hostPath("src"));
    fs::remove_all(keep);
    fs::remove_all(hostPath("victim"));
    writeFile("src/data.txt", "abc, the older");
    writeFile(victims + ".bak", "the victim's backup");
    writeFile(victims + ".log", "the victim's log");
    makeDir("keep");
    // An older backup there, which the run replaces.
    ASSERT_EQ(run({"--backup-dir", keep, "abc", "xyz", file}).status, kExitChanged);
    writeFile("src/data.txt", "abc, the original");
    const auto victim = tree("victim");
    int calls = 0;
    bool swapped = false;
    testing::diskHooks().observer = [&](const DiskEvent& event) {
      using Kind = DiskEvent::Kind;
      if (event.kind != Kind::Link && event.kind != Kind::Rename && event.kind != Kind::Sync &&
          event.kind != Kind::SyncDirectory) {
        return;
      }
      if (++calls == at) {
        swap();
        swapped = true;
      }
    };
    const Outcome outcome = run({"--backup-dir", keep, "abc", "xyz", file});
    testing::diskHooks().observer = nullptr;
    EXPECT_EQ(tree("victim"), victim);
    if (!swapped) {
      EXPECT_EQ(outcome.status, kExitChanged);
      break;
    }
    unswap();
    EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
    EXPECT_EQ(readFile("src/data.txt"), "xyz, the original");
    EXPECT_EQ(readFile(backup), "abc, the original");
  }
  // The restore reads the backup it checked, though the name leads to the
  // victim's by the time it opens it.
  fs::remove_all(hostPath("victim"));
  writeFile(victims + ".bak", "abc, the evil!!!!");
  bool swapped = false;
  testing::diskHooks().opening = [&](const std::string& path) {
    if (!swapped && path.ends_with("/data.txt.bak")) {
      swap();
      swapped = true;
    }
  };
  const Outcome restore = run({"--restore", "--backup-dir", keep, file});
  testing::diskHooks().opening = nullptr;
  EXPECT_TRUE(swapped);
  EXPECT_EQ(restore.status, kExitChanged) << restore.err;
  EXPECT_EQ(readFile("src/data.txt"), "abc, the original");
  EXPECT_EQ(readFile(victims + ".bak"), "abc, the evil!!!!");
  unswap();
}

TEST_F(BackupDirTest, ADirectoryThatCannotTakeBackupsFailsBeforeTheFileChanges) {
  writeFile("src/a.txt", "abc");
  writeFile("plain", "");
  makeDir("ro");
  chmod(hostPath("ro").c_str(), 0555);
  const std::string file = hostPath("src/a.txt");
  struct Case {
    std::string dir, said;
  };
  const std::vector<Case> cases = {
      {hostPath("missing"), "--backup-dir " + hostPath("missing") + ": No such file"},
      {hostPath("plain"), "--backup-dir " + hostPath("plain") + ": not a directory"},
      {hostPath("ro"), "--backup-dir " + hostPath("ro") + ": it is read-only"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run({"--backup-dir", c.dir, "abc", "xyz", file});
    EXPECT_EQ(outcome.status, kExitTrouble);
    EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  // Under it, for the superuser too: a read-only directory, or one to make
  // a directory in.
  const std::vector<std::string> places = {
      hostPath("ro"), backupDirectoryFor(hostPath("ro"), hostPath("src/a.txt"))};
  for (const std::string& place : places) {
    const ChangeResult result = changeWithBackupsIn("src/a.txt", place);
    EXPECT_EQ(result.failedStep, ChangeStep::Backup) << place;
    EXPECT_NE(oneLineOf(result.failure).find("Nothing was changed."), std::string::npos);
  }
  EXPECT_EQ(readFile("src/a.txt"), "abc");
  EXPECT_EQ(tree("src").size(), 1u);
  EXPECT_TRUE(tree("ro").empty());
}

TEST_F(BackupDirTest, ARecordOfAnotherUserNamesOnlyABackupOfTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to give files to another user";
  constexpr uid_t kOther = 65534;
  makeDir("bk");
  killMidChange();
  const std::string file = hostPath("src/letter.txt");
  const std::string half = readFile("src/letter.txt");
  const std::string record = hostPath("src/" + tree("src").begin()->first);
  ASSERT_TRUE(record.find(".swaptex-unfinished-") != std::string::npos) << record;
  // The file and its record are the other user's; the backup it names is not.
  ASSERT_EQ(chown(file.c_str(), kOther, kOther), 0);
  ASSERT_EQ(chown(record.c_str(), kOther, kOther), 0);
  const Outcome refused = run({"--restore", file});
  EXPECT_EQ(refused.status, kExitTrouble);
  EXPECT_NE(refused.err.find("A record of another user names it, who does not own it."),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(readFile("src/letter.txt") == half);
  // Their own backup they may have back.
  ASSERT_EQ(chown(hostPath(inBk("src/letter.txt.bak")).c_str(), kOther, kOther), 0);
  const Outcome restored = run({"--restore", file});
  EXPECT_EQ(restored.status, kExitChanged) << restored.err;
  EXPECT_TRUE(readFile("src/letter.txt") == twoChunkText());
}

}  // namespace
}  // namespace swaptex
