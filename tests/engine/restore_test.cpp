#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/change.h"
#include "engine/change_record.h"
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

constexpr std::size_t kMegabyte = std::size_t{1} << 20;
constexpr std::size_t kUnit = 4096;

// Four steps of a restore (a megabyte each): "abc" in the first, across
// the boundary of the second and third, and in the short last one.
Bytes severalSteps() {
  Bytes content(3 * kMegabyte + 100, '.');
  content.replace(10, 3, "abc");
  content.replace(2 * kMegabyte - 1, 3, "abc");
  content.replace(3 * kMegabyte + 50, 3, "abc");
  return content;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Drive C: is a fresh directory; the file restored is C:\DATA.BIN.
class RestoreTest : public testing::DiskFixture {
 protected:
  // Every entry of C:\ with its bytes; a link as "-> " and its target.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      found[name] =
          entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : readFile(name);
    }
    return found;
  }

  std::set<std::string> records() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".swaptex-unfinished-")) found.insert(name);
    }
    return found;
  }

  static RecordFound recordOf(const Bytes& fileName) {
    const int file = openFileForReading(fileName);
    const ChangeRecord record = changeRecordOf(file);
    closeFile(file);
    return findChangeRecord(record, geteuid());
  }

  FileIdentity identityOf(const std::string& relative) const {
    struct stat info {};
    EXPECT_EQ(stat(hostPath(relative).c_str(), &info), 0);
    return {info.st_dev, info.st_ino};
  }

  static ChangeResult change(const Bytes& fileName, const Bytes& find, const Bytes& replace) {
    ChangeRequest request;
    request.fileName = fileName;
    request.findText = find;
    request.replaceText = replace;
    const ChangeResult result = runChange(request, {});
    EXPECT_EQ(testing::openFileCount(), 0u) << "files left open";
    return result;
  }

  static RestoreResult restore(const Bytes& fileName, bool dryRun = false,
                               const std::function<int()>& pendingSignal = {}) {
    RestoreRequest request;
    request.fileName = fileName;
    request.dryRun = dryRun;
    const RestoreResult result = restoreBackup(request, pendingSignal);
    EXPECT_EQ(testing::openFileCount(), 0u) << "files left open";
    return result;
  }

  // A restore of C:\DATA.BIN in a child process, killed at the first disk
  // event that stop accepts; false when it was not killed.
  static bool restoreKilledAt(const std::function<bool(const DiskEvent&)>& stop) {
    const pid_t child = fork();
    if (child == 0) {
      testing::diskHooks().observer = [&](const DiskEvent& event) {
        if (stop(event)) std::raise(SIGKILL);
      };
      RestoreRequest request;
      request.fileName = "C:\\DATA.BIN";
      restoreBackup(request);
      _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
  }

  // Where a restore starts: data.bin's bytes and the record beside it
  // (none when recordName is "").
  struct Start {
    std::string name;
    Bytes bytes;
    std::string recordName;
    std::string recordText;
  };
  void put(const Start& start) const {
    writeFile("data.bin", start.bytes);
    if (!start.recordName.empty()) writeFile(start.recordName, start.recordText);
  }
  // The changed file, and the same once a restore was killed after its
  // first block: partly restored, the record beside it.
  std::vector<Start> startsFrom(const Bytes& changed) const {
    std::vector<Start> starts = {{"changed", changed, "", ""}};
    writeFile("data.bin", changed);
    int fileWrites = 0;
    EXPECT_TRUE(restoreKilledAt([&](const DiskEvent& event) {
      return event.kind == Kind::Write && event.path == hostPath("data.bin") && ++fileWrites == 2;
    }));
    const std::set<std::string> left = records();
    EXPECT_EQ(left.size(), 1u);
    if (left.size() != 1) return starts;
    starts.push_back(
        {"partly restored", readFile("data.bin"), *left.begin(), readFile(*left.begin())});
    EXPECT_TRUE(starts.back().bytes != changed);
    fs::remove(hostPath(*left.begin()));
    return starts;
  }

  // data.bin changed from original (abc to xyz), its backup beside it;
  // returns the changed bytes.
  Bytes changedFrom(const Bytes& original) {
    writeFile("data.bin", original);
    const ChangeResult result = change("DATA.BIN", "abc", "xyz");
    EXPECT_TRUE(result.failure.empty()) << oneLineOf(result.failure);
    EXPECT_GT(result.changeCount, 0);
    return readFile("data.bin");
  }
};

// Killed at each thing it does to the disk in turn, a restore leaves the
// original, the changed file, or a record of an unfinished change beside a
// whole backup; the next restore always finishes the job. Also when an
// earlier restore was killed half-way: its record never goes missing.
TEST_F(RestoreTest, ARestoreKilledAtAnyDiskEventIsFinishedByTheNext) {
  const Bytes original = severalSteps();
  const Bytes changed = changedFrom(original);
  const FileIdentity backup = identityOf("data.bak");
  const std::string file = hostPath("data.bin");
  for (const Start& start : startsFrom(changed)) {
    SCOPED_TRACE(start.name);
    put(start);
    std::vector<DiskEvent> unkilled;
    testing::diskHooks().observer = [&](const DiskEvent& event) { unkilled.push_back(event); };
    ASSERT_TRUE(restore("DATA.BIN").failure.empty());
    testing::diskHooks().observer = nullptr;
    ASSERT_TRUE(readFile("data.bin") == original);
    const int events = static_cast<int>(unkilled.size());
    // A kill keeps what was written, but not what a crash would: the record
    // must be on the disk before the first block, the file before it goes.
    std::string order;
    for (const DiskEvent& event : unkilled) {
      const bool record = contains(event.path, "/.swaptex-unfinished-");
      switch (event.kind) {
        case Kind::Lock:
          order += event.path == file ? "L" : "?";
          break;
        case Kind::Write:
          order += record ? "r" : event.path == file ? "w" : "?";
          break;
        case Kind::Sync:
          order += record ? "s" : event.path == file ? "S" : "?";
          break;
        case Kind::SyncDirectory:
          order += event.path == root ? "d" : "?";
          break;
        case Kind::Remove:
          order += record ? "x" : "?";
          break;
        default:
          order += "?";
      }
    }
    // Changed: clearing the way for the record, the record, a write in each
    // step, the flush, the record gone. Partly restored: the record there
    // already serves.
    EXPECT_EQ(order, start.recordName.empty() ? "LxrsdwwwwSxd" : "LwwwSxd");

    for (int k = 1; k <= events; ++k) {
      SCOPED_TRACE("killed at event " + std::to_string(k) + " of " + std::to_string(events));
      put(start);
      int seen = 0;
      ASSERT_TRUE(restoreKilledAt([&](const DiskEvent&) { return ++seen == k; }));

      const Bytes now = readFile("data.bin");
      EXPECT_TRUE(readFile("data.bak") == original);
      const RecordFound found = recordOf("C:\\DATA.BIN");
      if (found.present) {
        EXPECT_EQ(found.backup, backup);
      } else {
        EXPECT_TRUE(now == original || now == changed);
      }
      const RestoreResult again = restore("DATA.BIN");
      EXPECT_TRUE(again.failure.empty()) << oneLineOf(again.failure);
      EXPECT_TRUE(readFile("data.bin") == original);
      EXPECT_TRUE(records().empty());
    }
  }
}

// Whatever call of the disk fails, the restore says so and leaves the file
// as it was, or partly restored under a record that keeps the backup; the
// next restore finishes. Also when an earlier restore was killed half-way:
// its record must stay until the file is whole.
TEST_F(RestoreTest, ADiskFailureAnywhereStopsTheRestoreAndSaysWhereItLeftTheFile) {
  const Bytes original = severalSteps();
  const Bytes changed = changedFrom(original);
  struct Fault {
    std::string name;
    int FailureInjection::*countdown;
    int FailureInjection::*error;
    int hostError;  // as the host gives it
    int number;     // as the restore tells it
  };
  const Fault faults[] = {
      {"write, disk full", &FailureInjection::failWriteAt, &FailureInjection::writeError, ENOSPC,
       kDiskFull},
      {"write, device error", &FailureInjection::failWriteAt, &FailureInjection::writeError, EIO,
       kDeviceIoError},
      {"read", &FailureInjection::failReadAt, &FailureInjection::readError, EIO, kDeviceIoError},
      {"flush", &FailureInjection::failSyncAt, &FailureInjection::syncError, EIO, kDeviceIoError},
      {"directory flush", &FailureInjection::failDirectorySyncAt, &FailureInjection::syncError, EIO,
       kDeviceIoError},
  };
  for (const Start& start : startsFrom(changed)) {
    for (const Fault& fault : faults) {
      for (int k = 1; k < 100; ++k) {
        SCOPED_TRACE(start.name + ", " + fault.name + " at call " + std::to_string(k));
        put(start);
        FailureInjection& failures = testing::diskHooks().failures;
        failures.*fault.countdown = k;
        failures.*fault.error = fault.hostError;
        const RestoreResult result = restore("DATA.BIN");
        const bool fired = failures.*fault.countdown == 0;
        const std::string failedAt = failures.failedAt;
        failures = {};
        const Bytes now = readFile("data.bin");
        const bool recorded = recordOf("C:\\DATA.BIN").present;
        EXPECT_TRUE(readFile("data.bak") == original);
        if (!fired) {
          EXPECT_GT(k, 1) << "the fault never came";
          EXPECT_TRUE(result.failure.empty()) << oneLineOf(result.failure);
          EXPECT_TRUE(now == original);
          EXPECT_FALSE(recorded);
          break;
        }
        if (result.failure.empty() &&
            (failedAt == hostPath("data.log") || contains(failedAt, "/.swaptex-unfinished-"))) {
          // The log's first line and the record only tell whose backup it is
          // and where: unread, they name nobody and nowhere, and the restore
          // goes on with the backup beside the file.
          EXPECT_TRUE(now == original);
          EXPECT_FALSE(recorded);
          continue;
        }
        const std::string text = oneLineOf(result.failure);
        ASSERT_FALSE(result.failure.empty());
        EXPECT_TRUE(contains(text, dosErrorText(fault.number))) << text;
        if (contains(text, "The file was not changed.")) {
          EXPECT_TRUE(now == start.bytes) << text;
          EXPECT_EQ(recorded, !start.recordName.empty()) << text;
        } else if (now != original) {
          EXPECT_TRUE(contains(text, "The file is now partly restored; its record stays")) << text;
          EXPECT_TRUE(contains(text, "Restore again to finish.")) << text;
          EXPECT_TRUE(recorded) << text;
        } else {
          // All of it written: only the flush or the record's removal failed.
          EXPECT_TRUE(contains(text, "partly restored") ||
                      contains(text, "The file is restored, but"))
              << text;
        }
        if (!recorded) {
          EXPECT_TRUE(now == original || now == changed) << text;
        }

        const RestoreResult again = restore("DATA.BIN");
        EXPECT_TRUE(again.failure.empty()) << oneLineOf(again.failure);
        EXPECT_TRUE(readFile("data.bin") == original);
        EXPECT_TRUE(records().empty());
      }
    }
  }
}

// A signal is heard between steps: the restore stops there, and a record
// stays once a block was written, so that no change replaces the backup.
TEST_F(RestoreTest, ASignalBetweenStepsStopsTheRestoreAndSaysWhere) {
  struct Case {
    std::string name;
    std::vector<std::size_t> at;  // of "abc"
    bool firstStepWritten;
  };
  const Case cases[] = {
      {"first step written", {10, 2 * kMegabyte + 7}, true},
      {"first step equal", {kMegabyte + 10, 2 * kMegabyte + 7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes original(3 * kMegabyte, '.');
    for (const std::size_t at : c.at) original.replace(at, 3, "abc");
    const Bytes changed = changedFrom(original);
    int asked = 0;
    const RestoreResult result = restore("DATA.BIN", false, [&] {
      ++asked;
      return SIGTERM;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(result.failure.empty()) << oneLineOf(result.failure);
    EXPECT_EQ(result.stopSignal, SIGTERM);
    const Bytes now = readFile("data.bin");
    EXPECT_TRUE(now.substr(kMegabyte) == changed.substr(kMegabyte));
    EXPECT_TRUE(now.substr(0, kMegabyte) == original.substr(0, kMegabyte));
    EXPECT_TRUE(readFile("data.bak") == original);
    if (!c.firstStepWritten) {
      EXPECT_TRUE(contains(result.stopMessage,
                           "before the restore: " + hostPath("data.bin") + " is unchanged"))
          << result.stopMessage;
      EXPECT_TRUE(records().empty());
    } else {
      EXPECT_TRUE(contains(result.stopMessage, "while restoring " + hostPath("data.bin") +
                                                   ": the file is partly restored"))
          << result.stopMessage;
      EXPECT_TRUE(contains(result.stopMessage,
                           "backup " + hostPath("data.bak") + " holds the original: restore again"))
          << result.stopMessage;
      EXPECT_EQ(records().size(), 1u);
      // The record keeps the only original from a new backup.
      const std::map<std::string, std::string> before = contents();
      const ChangeResult refused = change("DATA.BIN", "abc", "xyz");
      EXPECT_EQ(refused.failedStep, ChangeStep::Checks);
      EXPECT_TRUE(
          contains(oneLineOf(refused.failure), "The last change of this file did not finish"))
          << oneLineOf(refused.failure);
      EXPECT_EQ(contents(), before);
    }
    const RestoreResult again = restore("DATA.BIN");
    EXPECT_TRUE(again.failure.empty()) << oneLineOf(again.failure);
    EXPECT_EQ(again.stopSignal, 0);
    EXPECT_TRUE(readFile("data.bin") == original);
    EXPECT_TRUE(records().empty());
  }
}

TEST_F(RestoreTest, ADryRunWritesNothingAndCountsWhatTheRestoreWrites) {
  const Bytes original = severalSteps();
  changedFrom(original);
  std::vector<DiskEvent> events;
  testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
  const auto written = [&] {
    std::vector<std::string> paths;
    for (const DiskEvent& event : events) {
      if (event.kind != Kind::Lock) paths.push_back(event.path);
    }
    events.clear();
    return paths;
  };

  const std::map<std::string, std::string> before = contents();
  const RestoreResult dry = restore("DATA.BIN", true);
  EXPECT_TRUE(dry.failure.empty()) << oneLineOf(dry.failure);
  EXPECT_FALSE(dry.alreadyEqual);
  EXPECT_EQ(written(), std::vector<std::string>{});
  EXPECT_EQ(contents(), before);
  // The first step, the two of the boundary, the last.
  EXPECT_EQ(dry.blocksDiffering, 4);
  EXPECT_EQ(dry.bytesDiffering, static_cast<std::int64_t>(3 * kUnit + 100));

  const RestoreResult real = restore("DATA.BIN");
  EXPECT_TRUE(real.failure.empty()) << oneLineOf(real.failure);
  EXPECT_FALSE(real.alreadyEqual);
  EXPECT_EQ(real.blocksDiffering, dry.blocksDiffering);
  EXPECT_EQ(real.bytesDiffering, dry.bytesDiffering);
  EXPECT_TRUE(readFile("data.bin") == original);
  written();

  // Once restored, both find nothing to write.
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "restore");
    const std::map<std::string, std::string> restored = contents();
    const RestoreResult equal = restore("DATA.BIN", dryRun);
    EXPECT_TRUE(equal.failure.empty()) << oneLineOf(equal.failure);
    EXPECT_TRUE(equal.alreadyEqual);
    EXPECT_EQ(equal.bytesDiffering, 0);
    EXPECT_EQ(equal.blocksDiffering, 0);
    EXPECT_EQ(contents(), restored);
    for (const DiskEvent& event : events) {
      // A restore clears a record an earlier one left: there was none.
      EXPECT_TRUE(event.kind == Kind::Lock || (!dryRun && event.kind == Kind::Remove &&
                                               contains(event.path, "/.swaptex-unfinished-")))
          << static_cast<int>(event.kind) << " " << event.path;
    }
    events.clear();
  }
}

// The change touched 12 bytes of 4 megabytes: the restore writes the few
// 4 KiB units that hold them, and nothing else.
TEST_F(RestoreTest, OnlyTheUnitsThatDifferAreWritten) {
  Bytes original(4 * kMegabyte, '-');
  // In the first unit, across a step boundary, across a unit boundary.
  for (const std::size_t at : {std::size_t{100}, kMegabyte - 2, 3 * kMegabyte + kUnit - 2}) {
    original.replace(at, 4, "abcd");
  }
  writeFile("data.bin", original);
  ASSERT_EQ(change("DATA.BIN", "abcd", "wxyz").changeCount, 3);
  std::set<std::pair<std::int64_t, std::size_t>> writes;
  testing::diskHooks().observer = [&](const DiskEvent& event) {
    if (event.kind == Kind::Write && event.path == hostPath("data.bin")) {
      writes.insert({event.offset, event.size});
    }
  };
  const RestoreResult result = restore("DATA.BIN");
  testing::diskHooks().observer = nullptr;
  EXPECT_TRUE(result.failure.empty()) << oneLineOf(result.failure);
  EXPECT_TRUE(readFile("data.bin") == original);
  const auto m = static_cast<std::int64_t>(kMegabyte);
  const auto u = static_cast<std::int64_t>(kUnit);
  const std::set<std::pair<std::int64_t, std::size_t>> expected = {
      {0, kUnit}, {m - u, kUnit}, {m, kUnit}, {3 * m, 2 * kUnit}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(result.blocksDiffering, 5);
  EXPECT_EQ(result.bytesDiffering, 5 * u);
}

// Refused before anything is touched: every entry keeps its bytes and
// nothing reaches the disk.
TEST_F(RestoreTest, RefusalsTouchNothing) {
  const Bytes original = "one abc, two abc";
  const Bytes changed = "one xyz, two xyz";
  struct Case {
    std::string name;
    std::function<int()> setUp;  // a descriptor to close after, or -1
    Bytes fileName;
    std::string reason;
    bool dryRunRefused = true;  // a dry run takes no lock
  };
  const auto changedWithBackup = [&] {
    writeFile("data.bin", changed);
    writeFile("data.bak", original);
    testing::markAsDerived(hostPath("data.bak"), hostPath("data.bin"));
    return -1;
  };
  const std::vector<Case> cases = {
      {"the backup itself", changedWithBackup, "DATA.BAK",
       "A backup or a log has no backup of its own."},
      {"a log", changedWithBackup, "DATA.LOG", "A backup or a log has no backup of its own."},
      {"no backup",
       [&] {
         writeFile("data.bin", changed);
         return -1;
       },
       "DATA.BIN", "It does not exist."},
      {"a backup of another length",
       [&] {
         writeFile("data.bin", changed);
         writeFile("data.bak", original + "!");
         testing::markAsDerived(hostPath("data.bak"), hostPath("data.bin"));
         return -1;
       },
       "DATA.BIN", "It is not as long as the file."},
      {"a file of the user's own at the backup name",
       [&] {
         writeFile("data.bin", changed);
         writeFile("data.bak", original);
         return -1;
       },
       "DATA.BIN", "Nothing in it says it is this file's backup. If it is, copy it over"},
      // Its log, which named the file it lists, gone too: the backup says it.
      {"the backup of another file of the stem",
       [&] {
         writeFile("notes.txt", original);
         EXPECT_TRUE(change("NOTES.TXT", "abc", "xyz").failure.empty());
         fs::remove(hostPath("notes.log"));
         writeFile("notes.md", changed);
         return -1;
       },
       "NOTES.MD", "It is the backup of another file: " + hostPath("notes.txt")},
      // A.TXT keeps its plain alias and a.txt is hashed: A.BAK is a.bak,
      // another host stem's.
      {"the backup of a case twin",
       [&] {
         writeFile("A.TXT", changed);
         writeFile("a.txt", changed);
         writeFile("a.bak", original);
         return -1;
       },
       "A.TXT", "That name belongs to another file."},
      {"a link at the backup name",
       [&] {
         writeFile("data.bin", changed);
         writeFile("elsewhere.bin", original);
         fs::create_symlink("elsewhere.bin", hostPath("data.bak"));
         return -1;
       },
       "DATA.BIN", "It is not a plain file."},
      {"the file itself at the backup name",
       [&] {
         writeFile("data.bin", changed);
         fs::create_hard_link(hostPath("data.bin"), hostPath("data.bak"));
         return -1;
       },
       "DATA.BIN", "It is the file itself."},
      {"a file another change holds",
       [&] {
         changedWithBackup();
         const int other = open(hostPath("data.bin").c_str(), O_RDONLY);
         EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
         return other;
       },
       "DATA.BIN", "The file is in use by another change.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    const int held = c.setUp();
    const std::map<std::string, std::string> before = contents();
    std::vector<DiskEvent> events;
    testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
    for (const bool dryRun : {false, true}) {
      const RestoreResult result = restore(c.fileName, dryRun);
      const std::string text = oneLineOf(result.failure);
      if (dryRun && !c.dryRunRefused) {
        EXPECT_TRUE(result.failure.empty()) << text;
        continue;
      }
      EXPECT_TRUE(contains(text, "Cannot put the backup back:")) << text;
      EXPECT_TRUE(contains(text, c.reason)) << text;
      EXPECT_TRUE(contains(text, "Nothing was changed.")) << text;
    }
    testing::diskHooks().observer = nullptr;
    if (held >= 0) close(held);
    EXPECT_EQ(contents(), before);
    for (const DiskEvent& event : events) {
      EXPECT_EQ(event.kind, Kind::Lock) << event.path;
    }
  }
}

}  // namespace
}  // namespace swaptex
