#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

// The kept tables of the disk layer against the aliases a fresh read gives:
// where the host tells each change of a directory (watched) and where only
// its stamps can (unwatched).
class DirectoryCacheTest : public testing::DiskFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    testing::diskHooks().unwatchedDirectories = !GetParam();
  }

  // Waits until a listing of any directory of the tree, made from now on,
  // may be kept as it is: until the disk layer's own rule says the stamps
  // of each are settled. The moment it does is worked out from the stamps
  // and the rule, and waited for at once (how long depends on the file
  // system's stamps); the rule is asked again then, by the clock.
  void letSettle() const {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::vector<struct stat> stamps = directoryStamps();
      std::timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      if (settledAt(stamps, now)) return;
      // The first moment from now, within 10 s, at which the rule says yes.
      const std::int64_t from = nanosecondsOf(now);
      std::int64_t low = from;
      std::int64_t high = from + 10'000'000'000;
      if (!settledAt(stamps, timespecOf(high))) break;
      while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (settledAt(stamps, timespecOf(middle)) ? high : low) = middle;
      }
      const std::timespec moment = timespecOf(high);
      while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &moment, nullptr) == EINTR) {
      }
    }
    ADD_FAILURE() << "the directories' stamps did not settle within 10 s";
  }

  static std::int64_t nanosecondsOf(const std::timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
  }
  static std::timespec timespecOf(std::int64_t nanoseconds) {
    return {static_cast<time_t>(nanoseconds / 1'000'000'000),
            static_cast<long>(nanoseconds % 1'000'000'000)};
  }

  // The stamps of every directory of the tree.
  std::vector<struct stat> directoryStamps() const {
    std::vector<fs::path> directories = {root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory()) directories.push_back(entry.path());
    }
    std::vector<struct stat> stamps;
    for (const fs::path& directory : directories) {
      struct stat info {};
      if (stat(directory.c_str(), &info) == 0) stamps.push_back(info);
    }
    return stamps;
  }

  static bool settledAt(const std::vector<struct stat>& stamps, const std::timespec& now) {
    for (const struct stat& info : stamps) {
      if (!directoryStampsSettled(info.st_mtim, info.st_ctim, now)) return false;
    }
    return true;
  }

  // The aliases the directory's names have now, worked out from the host.
  std::map<Bytes, std::string> freshAliases(const std::string& relative) const {
    std::vector<Bytes> names;
    for (const auto& entry : fs::directory_iterator(hostPath(relative))) {
      names.push_back(entry.path().filename().string());
    }
    const std::vector<Bytes> aliases = computeAliases(names);
    std::map<Bytes, std::string> byAlias;
    for (std::size_t i = 0; i < names.size(); ++i) byAlias[aliases[i]] = names[i];
    return byAlias;
  }

  // Every lookup of the disk layer in C:\D agrees with a fresh read: the
  // listing, each alias to its host path and each host path to its alias.
  void expectFresh() const {
    const std::map<Bytes, std::string> fresh = freshAliases("d");
    std::set<Bytes> visible;
    for (const auto& [alias, name] : fresh) {
      if (!isHiddenHostName(name)) visible.insert(alias);
      EXPECT_EQ(hostPathOf("C:\\D\\" + alias), hostPath("d/" + name)) << alias;
      EXPECT_EQ(dosPathOfHost(hostPath("d/" + name)), "C:\\D\\" + alias) << name;
    }
    std::set<Bytes> listed;
    for (Bytes alias = findFirst("C:\\D\\*.*", kAttributeDirectory); !alias.empty();
         alias = findNext()) {
      listed.insert(alias);
    }
    EXPECT_EQ(listed, visible);
  }

  static std::size_t reads() { return testing::directoryReads(); }
};

TEST_P(DirectoryCacheTest, KeptTablesGiveWhatAFreshReadGives) {
  // Enough names of one prefix to need three-digit hashes, with case twins,
  // groups of one host stem, a plain name that looks hashed, hidden names.
  for (int i = 0; i < 1500; ++i) writeFile("d/file number " + std::to_string(i) + ".txt");
  for (const char* name : {"Report Final.txt", "Report Final.bak", "NOTES.TXT", "notes.txt",
                           "FILEN~12.TXT", ".hidden", "plain.doc"}) {
    writeFile(std::string("d/") + name);
  }
  makeDir("d/Sub Dir");

  // Listed again while it may still change unseen: read again, but the
  // same names keep their aliases.
  findFirst("C:\\D\\*.*", 0);
  const std::size_t computed = testing::aliasComputations();
  findFirst("C:\\D\\*.*", 0);
  EXPECT_EQ(testing::aliasComputations(), computed);

  letSettle();
  expectFresh();
  const std::size_t before = reads();
  expectFresh();
  EXPECT_EQ(reads(), before);  // all of it from the kept tables

  // A fresh disk state forgets them: the same lookups read the disk again.
  freshDiskState();
  EXPECT_EQ(testing::keptDirectoryCount(), 0u);
  expectFresh();
  EXPECT_GT(reads(), 0u);
}

TEST_P(DirectoryCacheTest, ChangesByOthersAreSeen) {
  // Each change comes after a kept, trusted listing of the directory.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"create", [&] { writeFile("d/Report Final.log"); }},
      {"rename", [&] { fs::rename(hostPath("d/notes.txt"), hostPath("d/Notes Two.txt")); }},
      {"delete", [&] { fs::remove(hostPath("d/NOTES.TXT")); }},
      {"a directory for a file",
       [&] {
         fs::remove(hostPath("d/plain.doc"));
         makeDir("d/plain.doc");
       }},
      {"a plain name taken from another",
       [&] { writeFile("d/A.TXT"); }},  // a.txt had A.TXT, now hashed
      {"a rename, the modification time put back",
       [&] {
         const auto modified = fs::last_write_time(hostPath("d"));
         fs::rename(hostPath("d/Notes Two.txt"), hostPath("d/notes three.txt"));
         fs::last_write_time(hostPath("d"), modified);
       }},
      {"two within one second",
       [&] {
         writeFile("d/twice.txt");
         fs::rename(hostPath("d/twice.txt"), hostPath("d/twice again.txt"));
       }},
  };
  for (const char* name : {"Report Final.txt", "notes.txt", "NOTES.TXT", "plain.doc", "a.txt"}) {
    writeFile(std::string("d/") + name);
  }
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    letSettle();
    expectFresh();
    // Kept: else the change would be seen by listing again, whatever the
    // kept table's checks.
    const std::size_t listed = reads();
    expectFresh();
    ASSERT_EQ(reads(), listed);
    change();
    expectFresh();
  }
  EXPECT_EQ(entryKindOf("C:\\D\\PLAIN.DOC"), EntryKind::Directory);
}

TEST_P(DirectoryCacheTest, AChangeInTheTickOfTheLastOneIsSeen) {
  // Where the kernel stamps from its clock tick, a change within the tick
  // of the last leaves the stamps as they were, so a listing made in that
  // tick must not be kept as it is. (Kernels that stamp finely once the
  // stamps were read never set this trap.) Each round lists the directory
  // just after a change and renames an entry at once.
  makeDir("d");
  int unchangedStamps = 0;
  for (int round = 0; round < 20; ++round) {
    const std::string name = "d/entry " + std::to_string(round) + ".txt";
    const std::string renamed = "d/renamed " + std::to_string(round) + ".txt";
    writeFile(name);
    dosPathOfHost(hostPath(name));
    struct stat before {};
    stat(hostPath("d").c_str(), &before);
    fs::rename(hostPath(name), hostPath(renamed));
    struct stat after {};
    stat(hostPath("d").c_str(), &after);
    if (before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
        before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
        before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
        before.st_ctim.tv_nsec == after.st_ctim.tv_nsec) {
      ++unchangedStamps;
    }
    SCOPED_TRACE(round);
    expectFresh();
  }
  // How often the trap was set here (it depends on the file system).
  RecordProperty("unchanged_stamps", unchangedStamps);
}

TEST_P(DirectoryCacheTest, OwnChangesAreSeenByTheNextCheck) {
  // Every creating call checks the alias of what it made, so a kept table
  // that missed the change would make it fail. All in quick succession.
  writeFile("d/Report Final.txt", "data");
  for (int i = 0; i < 20; ++i) writeFile("d/filler number " + std::to_string(i) + ".txt");
  letSettle();
  expectFresh();

  for (int i = 0; i < 5; ++i) {
    const Bytes name = "C:\\D\\NEW" + std::to_string(i) + ".TXT";
    closeFile(createFile(name));
    EXPECT_EQ(attributeOf(name), 0) << name;
  }
  // A temporary file committed over one of them, hidden name and all.
  for (const bool named : {false, true}) {
    testing::diskHooks().namedTemporaryFiles = named;
    TemporaryFile over = createTemporaryFile("C:\\D");
    writeNext(over.file, named ? "named" : "unnamed");
    commitTemporaryFile(over, derivedTargetOf("C:\\D\\NEW3.TXT", "new2.txt"));
    EXPECT_TRUE(checkFileTarget("C:\\D\\NEW3.TXT"));
    EXPECT_EQ(readFile("d/new3.txt"), named ? "named" : "unnamed");
    expectFresh();
  }

  // The derived files: a backup committed, a log published, the record of
  // a change written and removed, one right after the other.
  const Bytes stem = dosPathOfHost(hostPath("d/Report Final.txt"));
  const Bytes base = stem.substr(0, stem.rfind('.'));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    testing::diskHooks().namedTemporaryFiles = named;
    fs::remove(hostPath("d/Report Final.bak"));
    fs::remove(hostPath("d/Report Final.log"));
    TemporaryFile temporary = createTemporaryFile("C:\\D");
    commitTemporaryFile(temporary, derivedTargetOf(base + ".BAK", "Report Final.txt"));
    EXPECT_EQ(hostPathOf(base + ".BAK"), hostPath("d/Report Final.bak"));
    temporary = createTemporaryFile("C:\\D");
    const int log =
        publishTemporaryFile(temporary, derivedTargetOf(base + ".LOG", "Report Final.txt"));
    EXPECT_EQ(entryKindOf(base + ".LOG"), EntryKind::RegularFile);
    // The record as a change names it: a hidden name beside the file.
    const DirectoryHold besideLog = holdDirectoryOfFile(log);
    const std::string record = ".swaptex-unfinished-0123456789abcdef";
    writeSmallFile(besideLog, record, "A change of this file did not finish:\n", 0644);
    EXPECT_TRUE(readSmallFile(besideLog, record, 100).readable);
    expectFresh();
    removeHostFile(besideLog, record);
    closeFile(log);
    expectFresh();
  }
  EXPECT_EQ(testing::openFileCount(), 0u);
}

TEST(DirectoryStampsTest, OnlyStampsThatNoLaterChangeCanRepeatAreSettled) {
  // The rule itself, for the file systems a test cannot make: where a
  // change in the tick of the last one keeps the stamps, or where they
  // count whole (FAT: two) seconds.
  const std::timespec now{1'700'000'000, 500'000'000};
  const std::timespec recent{1'700'000'000, 499'000'000};  // 1 ms before now
  const std::timespec secondAgo{1'699'999'999, 400'000'000};
  struct Case {
    const char* what;
    std::timespec modified;
    std::timespec changed;
    bool settled;
  };
  const Case cases[] = {
      {"in the tick of the listing", recent, recent, false},
      {"a second ago", secondAgo, secondAgo, true},
      {"a recent status change", secondAgo, recent, false},
      {"whole seconds, 1.5 s ago", {1'699'999'999, 0}, {1'699'999'999, 0}, false},
      {"whole seconds in one stamp only", {1'699'999'999, 0}, secondAgo, false},
      {"whole seconds, 4.5 s ago", {1'699'999'996, 0}, {1'699'999'996, 0}, true},
      {"ahead of the clock", {1'700'000'005, 1}, {1'700'000'005, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(directoryStampsSettled(c.modified, c.changed, now), c.settled) << c.what;
  }
}

TEST_P(DirectoryCacheTest, OnlyTheMostRecentDirectoriesAreKept) {
  const std::size_t count = testing::mostKeptDirectories() + 3;
  for (std::size_t i = 0; i < count; ++i)
    writeFile(std::string("d").append(std::to_string(i)) + "/a.txt");
  letSettle();
  for (std::size_t i = 0; i < count; ++i)
    findFirst(Bytes("C:\\D").append(std::to_string(i)) + "\\*.*", 0);
  EXPECT_LE(testing::keptDirectoryCount(), testing::mostKeptDirectories());

  std::size_t before = reads();
  findFirst("C:\\D" + std::to_string(count - 1) + "\\*.*", 0);
  EXPECT_EQ(reads(), before);  // still kept, and the root with it
  findFirst("C:\\D0\\*.*", 0);
  EXPECT_EQ(reads(), before + 1);  // gone: the least recently used
}

INSTANTIATE_TEST_SUITE_P(WatchedOrNot, DirectoryCacheTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Watched" : "Unwatched"; });

}  // namespace
}  // namespace swaptex
