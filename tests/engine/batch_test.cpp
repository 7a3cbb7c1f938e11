/*
 * Runs several files through runChanges in one call and checks what is left on the disk, whether
 * the batch succeeds, is killed, has a flush fail, runs out of descriptors or is told to stop.
 * Each test writes files into the fixture's root, builds one ChangeItem per file, and then reads
 * both the result stored in each item and the files themselves. The disk hooks report events or
 * inject failures. They are state shared by the whole process, so a test sets them just before the
 * run and clears them right after it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/change.h"
#include "platform/disk/disk.h"
#include "tests/support/derived_marks.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"

namespace swaptex {
namespace {

using testing::DiskEvent;
using testing::FailureInjection;

namespace fs = std::filesystem;
using Kind = DiskEvent::Kind;

// Many files changed as one batch: drive C: holds F0.TXT, F1.TXT, ...
class BatchTest : public testing::DiskFixture {
 protected:
  // The three helpers share the number n. Each original holds two matches, "abc" and "ABC", which
  // the batch's search takes as the same text, so a full change counts 2. The replacement has the
  // length of the search text, so original(n) and changed(n) are equally long and differ in just
  // six bytes.
  static std::string fileName(int n) { return "f" + std::to_string(n) + ".txt"; }
  static Bytes original(int n) { return "file " + std::to_string(n) + ": one abc, two ABC"; }
  static Bytes changed(int n) { return "file " + std::to_string(n) + ": one xyz, two xyz"; }

  void putFiles(int count) const {
    for (int n = 0; n < count; ++n) writeFile(fileName(n), original(n));
  }

  // The requests name the files in upper case on drive C:, while putFiles creates them in lower
  // case: C:\F0.TXT has to reach f0.txt. The vector gets its full size first, and runChanges later
  // fills in the result beside each request.
  static std::vector<ChangeItem> itemsFor(int count) {
    std::vector<ChangeItem> items(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      ChangeRequest& request = items[static_cast<std::size_t>(n)].request;
      request.fileName = "C:\\F" + std::to_string(n) + ".TXT";
      request.findText = "abc";
      request.replaceText = "xyz";
    }
    return items;
  }

  // Reads each entry of root as a file, so it is meant for a root without subdirectories. The map
  // is a snapshot from which a test can write the same starting state again.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(root)) {
      found[entry.path().filename().string()] = readFile(entry.path().filename().string());
    }
    return found;
  }

  // A record is recognised by the start of its name alone. The rest of the name differs from file
  // to file, so the size of the set is the number of records on the disk.
  std::set<std::string> records() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".swaptex-unfinished-")) found.insert(name);
    }
    return found;
  }

  // Every file is its original, its change (the backup holding the
  // original, no record), or recorded as unfinished with its backup whole.
  void expectEveryFileSafe(int count, int recordsAllowed) const {
    // A file counts as unfinished when its bytes are neither the original nor the full change. The
    // comparison with the records is "at most", because a record may also stand beside a file not
    // yet touched or one already changed in full. With four files, one half written and four
    // records present, 1 <= 4 holds.
    int unfinished = 0;
    for (int n = 0; n < count; ++n) {
      SCOPED_TRACE(fileName(n));
      const std::string bytes = readFile(fileName(n));
      const std::string backup = "f" + std::to_string(n) + ".bak";
      if (bytes == original(n)) continue;
      // An untouched file has been skipped by now, so from here a whole backup is required, for a
      // finished change as well as for a half-written one. A failed ASSERT leaves only this
      // method; the calling test goes on.
      ASSERT_TRUE(fs::exists(hostPath(backup)));
      EXPECT_EQ(readFile(backup), original(n));
      if (bytes != changed(n)) ++unfinished;
    }
    EXPECT_LE(unfinished, static_cast<int>(records().size()));
    EXPECT_LE(static_cast<int>(records().size()), recordsAllowed);
  }
};

// Records each disk event of one successful batch, then sorts the events into stages by the
// flushes between them. Stage 0 is before the first flush, stage 1 puts backups in place and
// writes records, stage 2 changes the files, and stage 3 removes the records, with the fourth
// flush ending it.
TEST_F(BatchTest, EachStageOfTheBatchIsOnTheDiskBeforeTheNextBegins) {
  constexpr int kFiles = 20;
  putFiles(kFiles);
  std::vector<DiskEvent> events;
  // The lambda refers to the local vector, so the observer must be taken out again before the
  // vector goes away.
  testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
  std::vector<ChangeItem> items = itemsFor(kFiles);
  runChanges(items);
  testing::diskHooks().observer = nullptr;
  for (int n = 0; n < kFiles; ++n) {
    SCOPED_TRACE(fileName(n));
    const ChangeResult& result = items[static_cast<std::size_t>(n)].result;
    EXPECT_TRUE(result.failure.empty());
    EXPECT_EQ(result.changeCount, 2);
    EXPECT_EQ(readFile(fileName(n)), changed(n));
    EXPECT_EQ(readFile("f" + std::to_string(n) + ".bak"), original(n));
  }
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(testing::openFileCount(), 0u);

  // A flush of the whole file system between the stages, and no other.
  std::vector<std::size_t> flushes;
  // Flushing single files or directories would cost more with each file added. With 20 files in
  // the batch, the number of flushes still has to be four.
  for (std::size_t at = 0; at < events.size(); ++at) {
    EXPECT_NE(events[at].kind, Kind::Sync) << events[at].path;
    EXPECT_NE(events[at].kind, Kind::SyncDirectory) << events[at].path;
    if (events[at].kind == Kind::SyncFileSystem) flushes.push_back(at);
  }
  ASSERT_EQ(flushes.size(), 4u);
  const auto isRecord = [](const DiskEvent& e) {
    return e.path.find(".swaptex-unfinished-") != std::string::npos;
  };
  std::set<std::string> recordsWritten;
  for (std::size_t at = 0; at < events.size(); ++at) {
    const DiskEvent& e = events[at];
    // The stage is the number of flushes at or before this event. With flushes at 10, 25, 40 and
    // 50, event 12 gives 1 and event 30 gives 2; a flush itself counts to the stage it opens, so
    // event 10 gives 1.
    const auto stage = static_cast<std::size_t>(
        std::upper_bound(flushes.begin(), flushes.end(), at) - flushes.begin());
    SCOPED_TRACE(e.path);
    if (e.kind == Kind::Rename && e.path.ends_with(".bak")) {
      EXPECT_EQ(stage, 1u) << "a backup put in place before its copy was on the disk";
    }
    if (e.kind == Kind::Write && isRecord(e)) {
      EXPECT_EQ(stage, 1u);
    }
    if (e.kind == Kind::Write && e.path.ends_with(".txt")) {
      EXPECT_EQ(stage, 2u) << "a file changed before its backup and record were on the disk";
    }
    // The record's name is cleared before it is written; only the removal
    // after it counts.
    if (e.kind == Kind::Write && isRecord(e)) recordsWritten.insert(e.path);
    if (e.kind == Kind::Remove && recordsWritten.contains(e.path)) {
      EXPECT_EQ(stage, 3u) << "a record removed before its file was on the disk";
    }
  }
}

// Counts the events of one undisturbed batch, then repeats the batch once for each event and kills
// it there. SIGKILL cannot be caught, so no cleanup code runs, and what remains is just what the
// batch had done up to that event.
TEST_F(BatchTest, ARunKilledAtAnyPointLeavesEveryFileSafe) {
  constexpr int kFiles = 4;
  putFiles(kFiles);
  writeFile("other.txt", "abc, not named");
  // The events of a whole batch, for the number of points.
  const std::map<std::string, std::string> before = contents();
  // The snapshot above is taken first because this counting run changes the files itself.
  int total = 0;
  {
    testing::diskHooks().observer = [&](const DiskEvent&) { ++total; };
    std::vector<ChangeItem> items = itemsFor(kFiles);
    runChanges(items);
    testing::diskHooks().observer = nullptr;
  }
  for (int kill = 1; kill <= total; ++kill) {
    SCOPED_TRACE("killed at event " + std::to_string(kill));
    // Each round starts from the same files. Backups and records left by the previous kill have to
    // go, or they would change what the next run does and the event numbers would no longer match
    // the count.
    for (const auto& entry : fs::directory_iterator(root)) fs::remove(entry.path());
    for (const auto& [name, bytes] : before) writeFile(name, bytes);
    // The batch runs in a child process so that the signal ends the child and not the test
    // program. The observer set there exists only in the child's memory, and the parent inspects
    // the directory once the child is gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      testing::diskHooks().observer = [&](const DiskEvent&) {
        if (++seen == kill) std::raise(SIGKILL);
      };
      std::vector<ChangeItem> items = itemsFor(kFiles);
      runChanges(items);
      // Reached only if the batch ends before event number kill. _exit leaves without running the
      // test framework or the fixture's cleanup a second time in the child, and the parent then
      // sees a normal exit and fails at WIFSIGNALED.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    expectEveryFileSafe(kFiles, kFiles);
    EXPECT_EQ(readFile("other.txt"), "abc, not named");
  }
}

// Fails one of the four flushes per round. Each file has to report a failure of its own, and its
// message has to agree with what is really on the disk.
TEST_F(BatchTest, AFailedFlushTellsEachFileWhereItWasLeft) {
  constexpr int kFiles = 3;
  struct Case {
    int flush;
    std::string said;  // in each file's message
    bool recordsStay;
    bool filesChanged;
  };
  // The rows follow the stages. Up to the second flush no file has been written, so the originals
  // stand and no record is left. At the third the new bytes are written but not known to be on the
  // disk, so the records stay. At the fourth the records are already removed, and only that
  // removal is in doubt.
  const std::vector<Case> cases = {
      {1, "Nothing was changed.", false, false},
      {2, "while recording the change.", false, false},
      {3, "written, but the file may not be", true, true},
      {4, "but its record may still be on the disk", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flush);
    for (const auto& entry : fs::directory_iterator(root)) fs::remove(entry.path());
    putFiles(kFiles);
    // Set after the files are prepared and reset before the checks, so that only the batch meets
    // the failure and the next round starts without it.
    testing::diskHooks().failures.failFileSystemSyncAt = c.flush;
    std::vector<ChangeItem> items = itemsFor(kFiles);
    runChanges(items);
    testing::diskHooks().failures = FailureInjection{};
    EXPECT_EQ(testing::openFileCount(), 0u);
    for (int n = 0; n < kFiles; ++n) {
      SCOPED_TRACE(fileName(n));
      const ChangeResult& result = items[static_cast<std::size_t>(n)].result;
      ASSERT_FALSE(result.failure.empty());
      EXPECT_NE(oneLineOf(result.failure).find(c.said), std::string::npos)
          << oneLineOf(result.failure);
      EXPECT_EQ(readFile(fileName(n)), c.filesChanged ? changed(n) : original(n));
    }
    EXPECT_EQ(records().size(), c.recordsStay ? static_cast<std::size_t>(kFiles) : 0u);
    expectEveryFileSafe(kFiles, kFiles);
  }
}

// Out of descriptors, the batch cannot keep the one it would flush a file
// system by: nothing then brings that file system's part to the disk, and
// the batch must fail where it would have flushed, as for a failed flush.
TEST_F(BatchTest, AFlushThatCannotBeAskedForFailsLikeAFailedOne) {
  constexpr int kFiles = 3;
  struct Case {
    std::string name;
    int duplicate;  // the first to fail
    bool backupsApart;
    std::string said;
  };
  const std::vector<Case> cases = {
      // The copies' flush asks first.
      {"one file system", 1, false, "Too many files. Nothing was changed."},
      // Backups on another file system: that one is asked for with the
      // copies, the files' own only with the records.
      {"backups on another file system", 2, true,
       "Too many files while recording the change. The file was not changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    putFiles(kFiles);
    std::vector<ChangeItem> items = itemsFor(kFiles);
    // mkdtemp overwrites the X's in place, so each round needs its own fresh copy of the pattern.
    std::string apart = "/dev/shm/swaptex-batch-XXXXXX";
    if (c.backupsApart) {
      struct stat shm {};
      struct stat here {};
      if (mkdtemp(apart.data()) == nullptr) continue;  // no other file system to be had
      // Equal device numbers mean both directories lie on one file system. The batch would then
      // have no second file system to ask for, and the case would not test what it says, so it is
      // skipped. Both ways out come before the failure is set, so nothing needs resetting.
      if (stat(apart.c_str(), &shm) != 0 || stat(root.c_str(), &here) != 0 ||
          shm.st_dev == here.st_dev) {
        fs::remove_all(apart);
        continue;
      }
      for (ChangeItem& item : items) item.request.backupDirHost = apart;
    }
    testing::diskHooks().failures.duplicatesFailFrom = c.duplicate;
    runChanges(items);
    // Read before the reset, which clears this flag along with the settings. It shows that the
    // batch really met the injected failure.
    const bool ranOut = testing::diskHooks().failures.outOfDescriptors;
    testing::diskHooks().failures = FailureInjection{};
    if (c.backupsApart) {
      // Put in place, their copies flushed, before the records failed.
      for (int n = 0; n < kFiles; ++n) {
        // In a separate backup directory the backup keeps the whole file name, f0.txt.bak instead
        // of f0.bak. It lies outside root, so it is read directly and not with readFile.
        std::ifstream in(apart + "/" + fileName(n) + ".bak", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original(n));
      }
      // Removed before the ASSERT below, which would leave the test and the directory behind.
      fs::remove_all(apart);
    }
    ASSERT_TRUE(ranOut);
    EXPECT_EQ(testing::openFileCount(), 0u);
    for (int n = 0; n < kFiles; ++n) {
      SCOPED_TRACE(fileName(n));
      const ChangeResult& result = items[static_cast<std::size_t>(n)].result;
      EXPECT_EQ(result.changeCount, 0);
      EXPECT_NE(oneLineOf(result.failure).find(c.said), std::string::npos)
          << oneLineOf(result.failure);
      EXPECT_EQ(readFile(fileName(n)), original(n));
    }
    EXPECT_TRUE(records().empty());
    expectEveryFileSafe(kFiles, 0);
  }
}

// Files 0 and 3 stand on either side of one without a match and one that is read-only, so a
// problem in the middle must neither stop the batch nor spoil its neighbours. No match is no
// failure: the count is 0 and the message empty. The read-only file does hold a match and must
// report a failure.
TEST_F(BatchTest, OtherFilesOfTheBatchDoNotDisturbTheRest) {
  putFiles(4);
  writeFile("f1.txt", "no match here");
  writeFile("f2.txt", "abc, but read-only");
  fs::permissions(hostPath("f2.txt"), fs::perms::owner_read);
  std::vector<ChangeItem> items = itemsFor(4);
  runChanges(items);
  EXPECT_EQ(items[0].result.changeCount, 2);
  EXPECT_EQ(items[1].result.changeCount, 0);
  EXPECT_TRUE(items[1].result.failure.empty());
  EXPECT_FALSE(items[2].result.failure.empty());
  EXPECT_EQ(items[3].result.changeCount, 2);
  EXPECT_EQ(readFile("f0.txt"), changed(0));
  EXPECT_EQ(readFile("f3.txt"), changed(3));
  EXPECT_FALSE(fs::exists(hostPath("f1.bak")));
  EXPECT_FALSE(fs::exists(hostPath("f2.bak")));
  EXPECT_TRUE(records().empty());
}

TEST_F(BatchTest, TwoFilesOfOneStemInABatchAreChangedAsOneAfterTheOther) {
  // An old backup of the first file without a log: the first may replace
  // it, and the new one then tells the second that it is not its own.
  for (const bool oldBackup : {true, false}) {
    SCOPED_TRACE(oldBackup ? "an old backup" : "no backup yet");
    for (const auto& entry : fs::directory_iterator(root)) fs::remove(entry.path());
    writeFile("notes.txt", "abc of notes.txt");
    // The exclamation mark brings this text to the same 16 bytes as that of notes.txt, so the two
    // cannot be told apart by length.
    writeFile("notes.md", "abc of notes.md!");
    if (oldBackup) {
      writeFile("notes.bak", "an old backup of ");
      testing::markAsDerived(hostPath("notes.bak"), hostPath("notes.txt"));
    }
    int found = 0;
    std::vector<ChangeItem> items(2);
    items[0].request.fileName = "C:\\NOTES.TXT";
    items[1].request.fileName = "C:\\NOTES.MD";
    for (ChangeItem& item : items) {
      item.request.findText = "abc";
      item.request.replaceText = "xyz";
      // Both items add to one counter, which starts at 0 in each round.
      item.callbacks.found = [&](std::int64_t) { ++found; };
    }
    runChanges(items);
    EXPECT_EQ(items[0].result.changeCount, 1);
    EXPECT_NE(oneLineOf(items[1].result.failure)
                  .find("It is the backup of another file: " + hostPath("notes.txt")),
              std::string::npos)
        << oneLineOf(items[1].result.failure);
    // In both rounds the backup ends up with the original of notes.txt: the old one is replaced in
    // the first round, and notes.md never overwrites it.
    EXPECT_EQ(readFile("notes.bak"), "abc of notes.txt");
    EXPECT_EQ(readFile("notes.md"), "abc of notes.md!");
    // Each occurrence is told once, though NOTES.MD is searched twice; with
    // notes.txt's old backup there, it is refused before it is searched.
    EXPECT_EQ(found, oldBackup ? 1 : 2);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(testing::openFileCount(), 0u);
  }
}

TEST_F(BatchTest, ASignalBetweenFilesFinishesThoseBeforeAndBeginsNoOther) {
  putFiles(3);
  std::vector<ChangeItem> items = itemsFor(3);
  // Waiting all along: the first file is only asked once it is under way
  // (it has one step), the second before it begins.
  const auto pending = [] { return SIGTERM; };
  // No signal is really raised; the callback just reports SIGTERM whenever it is asked. The first
  // file therefore ends with stopSignal 0 and its change complete, while the second carries the
  // signal and the message.
  for (ChangeItem& item : items) item.callbacks.pendingSignal = pending;
  runChanges(items);
  EXPECT_EQ(items[0].result.changeCount, 2);
  EXPECT_EQ(items[0].result.stopSignal, 0);
  EXPECT_EQ(items[1].result.stopSignal, SIGTERM);
  EXPECT_NE(items[1].result.stopMessage.find("were not changed"), std::string::npos)
      << items[1].result.stopMessage;
  EXPECT_EQ(readFile("f0.txt"), changed(0));
  EXPECT_EQ(readFile("f1.txt"), original(1));
  EXPECT_EQ(readFile("f2.txt"), original(2));
  // The second file is stopped before any work on it, so not even a backup exists.
  EXPECT_FALSE(fs::exists(hostPath("f1.bak")));
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(testing::openFileCount(), 0u);
}

}  // namespace
}  // namespace swaptex
