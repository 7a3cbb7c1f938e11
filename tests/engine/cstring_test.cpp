// The change of NUL-terminated strings: a shorter replacement, each string
// that holds the text moved up over it and ended in more NULs, in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

namespace fs = std::filesystem;

// The size of the change's step as the cases below use it: text is placed just before and after a
// multiple of it, so that a string's bytes move across the boundary.
constexpr std::size_t kMegabyte = std::size_t{1} << 20;

Bytes nuls(std::size_t count) {
  return Bytes(count, '\0');
}

// Builds the whole expected log, so the test compares it byte for byte. The file name is fixed and
// must match the one that change() requests. Positions count from 1, and each line ends in CR LF.
Bytes logOf(const Bytes& text, const std::vector<std::int64_t>& positions) {
  Bytes log = "Location log for C:\\DATA.BIN\r\n" + Bytes(75, '\xC4') + "\r\n";
  for (const std::int64_t position : positions) log += occurrenceLine(text, position) + "\r\n";
  return log;
}

// What another program writes into the file meanwhile.
void writeInPlace(const std::string& path, std::int64_t offset, const Bytes& bytes) {
  // Opened without truncating or creating, so the edit lands in the very file that the change has
  // open and its length stays.
  const int file = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::pwrite(file, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(file);
}

class CStringTest : public testing::DiskFixture {
 protected:
  // What one change gave back: its result, and the positions in the order in which the found
  // callback told them.
  struct Run {
    ChangeResult result;
    std::vector<std::int64_t> found;
  };

  // Runs one change of C:\DATA.BIN as NUL-terminated strings and waits for its end. The budget
  // limits the positions that the first search keeps; a budget of 1 leaves the rest to the second
  // search. The caller writes data.bin first.
  Run change(const Bytes& find, const Bytes& replace, std::size_t budget = std::size_t{6} << 20,
             bool dryRun = false,
             const std::function<void(std::int64_t, std::int64_t)>& progress = {}) {
    ChangeRequest request;
    request.fileName = "C:\\DATA.BIN";
    request.findText = find;
    request.replaceText = replace;
    request.folding = CaseFolding::None;
    request.cString = true;
    request.positionBudget = budget;
    request.dryRun = dryRun;
    Run run;
    ChangeCallbacks callbacks;
    callbacks.found = [&](std::int64_t position) { run.found.push_back(position); };
    callbacks.progress = progress;
    run.result = runChange(request, callbacks);
    // Checked after each run, refused and stopped ones too, so a descriptor left open on an error
    // path shows up here.
    EXPECT_EQ(testing::openFileCount(), 0u) << "files left open";
    return run;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order; sorted, two listings can be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Each case runs twice, once through a mapping and once by reading and writing back, and both must
// leave the same bytes, backup, log and positions.
TEST_F(CStringTest, EachStringMovesUpOverItsOccurrencesAndEndsInMoreNuls) {
  struct Case {
    std::string name;
    Bytes content;
    Bytes find;
    Bytes replace;
    // As long as content: each occurrence shortens its string by the difference of find and
    // replace, and NULs take up the room before the next string, which stays where it was.
    Bytes expected;
    std::vector<std::int64_t> positions;  // from 1, as the log lists them
    std::size_t budget = std::size_t{6} << 20;
  };
  // A string that holds two occurrences on both sides of a megabyte step
  // of the change, and one after it.
  Bytes across(2 * kMegabyte, 'x');
  // The occurrences start at offsets 1048476 and 1048586, either side of the boundary at 1048576,
  // and share the NUL at 1048626. The one at 1048636 has its own NUL. The x bytes after that have
  // no NUL, which is allowed since they hold no occurrence.
  const std::size_t first = kMegabyte - 100;
  across.replace(first, 3, "old");
  across.replace(kMegabyte + 10, 3, "old");
  across[kMegabyte + 50] = '\0';
  across.replace(kMegabyte + 60, 3, "old");
  across[kMegabyte + 63] = '\0';
  Bytes acrossExpected = across;
  // The 150 bytes up to the old NUL: 1 + 107 + 1 + 37 bytes of text, then 4 NULs, two for each
  // occurrence. The old NUL behind them stays, so the string ends in five.
  acrossExpected.replace(
      first, kMegabyte + 50 - first,
      "n" + Bytes(kMegabyte + 10 - first - 3, 'x') + "n" + Bytes(37, 'x') + nuls(4));
  acrossExpected.replace(kMegabyte + 60, 3, Bytes("n") + nuls(2));
  // Past the budget, a string across the second search's 128 KiB steps
  // whose moved bytes form the text anew in the next step.
  constexpr std::size_t kStep = std::size_t{128} << 10;
  Bytes second(2 * kStep, '.');
  second.replace(0, 4, Bytes("old\0", 4));
  second.replace(kStep - 10, 3, "old");
  // The second d matters: "oldd" becomes "ol" and the d moves up behind it, which spells "old"
  // again at kStep + 9. It must be neither changed again nor counted, so the case lists three
  // positions.
  second.replace(kStep + 10, 4, "oldd");
  second[kStep + 50] = '\0';
  Bytes secondExpected = second;
  secondExpected.replace(0, 4, Bytes("ol\0\0", 4));
  // Sixty bytes up to the old NUL: 2 + 17 + 3 + 36 of text and 2 NULs, one for each of the two
  // occurrences.
  secondExpected.replace(kStep - 10, 60, "ol" + Bytes(17, '.') + "old" + Bytes(36, '.') + nuls(2));
  // A string of the longest length taken, from its occurrence to its NUL:
  // the search sees its NUL steps later, the change reads it whole again.
  const auto limit = static_cast<std::size_t>(kMaxCStringBytes);
  // The length counts from the occurrence up to its NUL, without the NUL: 3 + (limit - 3) is
  // exactly the limit. The cases put "ab" before it, which belongs to the same string but does not
  // count.
  const Bytes longest = "old" + Bytes(limit - 3, 'x') + '\0';
  const Bytes longestChanged = "n" + Bytes(limit - 3, 'x') + nuls(3);
  // Literals with a NUL inside need their length given, or they would end at the first NUL. In
  // "two in one string", 13 bytes up to and with the NUL become the 8 of "n-n-tail" and 5 NULs:
  // four freed bytes and the old NUL. The "!" keeps its offset.
  const Case cases[] = {
      {"one occurrence, what comes before it stays",
       Bytes("xx/opt/oldprefix/lib/data\0yy", 28),
       "/opt/oldprefix",
       "/opt/new",
       "xx/opt/new/lib/data" + nuls(7) + "yy",
       {3}},
      {"two in one string",
       Bytes("old-old-tail\0!", 14),
       "old",
       "n",
       "n-n-tail" + nuls(5) + "!",
       {1, 5}},
      {"two strings",
       Bytes("old1\0old2\0", 10),
       "old",
       "n",
       "n1" + nuls(3) + "n2" + nuls(3),
       {1, 6}},
      {"right before the NUL", Bytes("xold\0", 5), "old", "n", "xn" + nuls(3), {2}},
      {"the whole string", Bytes("\0old\0z", 6), "old", "n", nuls(1) + "n" + nuls(3) + "z", {2}},
      {"no replacement at all", Bytes("aoldb\0", 6), "old", "", "ab" + nuls(4), {2}},
      {"a replacement that begins as the occurrence does",
       Bytes("/opt/old/lib\0", 13),
       "/opt/old",
       "/opt/",
       "/opt//lib" + nuls(4),
       {1}},
      {"as long as the occurrence",
       Bytes("old-old\0", 8),
       "old",
       "new",
       Bytes("new-new\0", 8),
       {1, 5}},
      {"a string across the change's steps",
       across,
       "old",
       "n",
       acrossExpected,
       {static_cast<std::int64_t>(first) + 1, static_cast<std::int64_t>(kMegabyte) + 11,
        static_cast<std::int64_t>(kMegabyte) + 61}},
      // The first search keeps one position; the second one finds the rest.
      {"past the budget of positions",
       Bytes("old-old\0old\0", 12),
       "old",
       "n",
       "n-n" + nuls(5) + "n" + nuls(3),
       {1, 5, 9},
       1},
      {"past the budget, across the steps of the second search",
       second,
       "old",
       "ol",
       secondExpected,
       {1, static_cast<std::int64_t>(kStep) - 9, static_cast<std::int64_t>(kStep) + 11},
       1},
      {"a string as long as is taken", "ab" + longest, "old", "n", "ab" + longestChanged, {3}},
      {"a string as long as is taken, past the budget",
       Bytes("old\0", 4) + longest,
       "old",
       "n",
       Bytes("n\0\0\0", 4) + longestChanged,
       {1, 5},
       1},
  };
  for (const Case& c : cases) {
    for (const bool unmapped : {false, true}) {
      SCOPED_TRACE(c.name + (unmapped ? ", read and written back" : ", mapped"));
      writeFile("data.bin", c.content);
      // The hook is shared by the whole process, so it is set for the run alone and cleared right
      // after it.
      testing::diskHooks().unmappedPlaces = unmapped;
      const Run run = change(c.find, c.replace, c.budget);
      testing::diskHooks().unmappedPlaces = false;
      ASSERT_TRUE(run.result.failure.empty()) << oneLineOf(run.result.failure);
      // Counts occurrences, not strings: two in one string count as two.
      EXPECT_EQ(run.result.changeCount, static_cast<std::int64_t>(c.positions.size()));
      // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of content.
      EXPECT_TRUE(readFile("data.bin") == c.expected);
      EXPECT_TRUE(readFile("data.bak") == c.content);
      EXPECT_EQ(readFile("data.log"), logOf(c.find, c.positions));
      EXPECT_EQ(run.found, c.positions);
      // The next case uses the same file name and has to start without this one's backup and log.
      fs::remove(hostPath("data.bak"));
      fs::remove(hostPath("data.log"));
    }
  }
}

// A refusal must come from the checks, with the same words in a dry run as in a real one, and
// leave the file, the earlier backup and the earlier log as they were.
TEST_F(CStringTest, AStringWithoutItsNulIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string name;
    Bytes content;
    std::string reason;
    std::size_t budget = std::size_t{6} << 20;
  };
  const auto limit = static_cast<std::size_t>(kMaxCStringBytes);
  // Three bytes over the limit from the occurrence at 4. The NUL added at the end makes the length
  // the sole reason for the refusal.
  Bytes endless = Bytes("ab\0", 3) + "old" + Bytes(limit, 'x');
  endless += '\0';
  // One byte longer than is taken, from the occurrence to the NUL.
  const Bytes tooLong = "old" + Bytes(limit - 2, 'x') + '\0';
  const std::string longerThan = " is longer than " + std::to_string(kMaxCStringBytes) + " bytes.";
  // The position named is that of the first occurrence in the bad string, from 1: "x old y old"
  // gives 3, not 9. In "old\0..old..old" the first string is ended properly, so 7 is named.
  const Case cases[] = {
      {"no NUL at all", "x old y old", "The string at 3 has no NUL before the end of the file."},
      {"the last string unended", Bytes("old\0..old..old", 14),
       "The string at 7 has no NUL before the end of the file."},
      {"the last string unended, a step later", Bytes("old\0", 4) + Bytes(300000, '.') + "old",
       "The string at 300005 has no NUL before the end of the file."},
      {"a string too long", endless, "The string at 4" + longerThan},
      {"a string a byte too long", "ab" + tooLong, "The string at 3" + longerThan},
      {"a string a byte too long, past the budget", Bytes("old\0", 4) + tooLong,
       "The string at 5" + longerThan, 1},
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {false, true}) {
      SCOPED_TRACE(c.name + (dryRun ? ", dry run" : ""));
      writeFile("data.bin", c.content);
      writeFile("data.bak", "the old backup");
      writeFile("data.log", "the old log");
      // The marks tie both files to data.bin, as what an earlier change of it left behind.
      testing::markAsDerived(hostPath("data.bak"), hostPath("data.bin"));
      testing::markAsDerived(hostPath("data.log"), hostPath("data.bin"), DerivedRole::Log);
      // Listed once the setup is complete, so the comparison at the end also finds a temporary
      // file or a record left by the refused run.
      const std::vector<std::string> before = entries();
      const Run run = change("old", "n", c.budget, dryRun);
      EXPECT_EQ(run.result.failedStep, ChangeStep::Checks);
      EXPECT_EQ(run.result.changeCount, 0);
      EXPECT_EQ(oneLineOf(run.result.failure), "Cannot change the file: " + hostPath("data.bin") +
                                                   ": " + c.reason + " Nothing was changed.");
      EXPECT_TRUE(readFile("data.bin") == c.content);
      EXPECT_EQ(readFile("data.bak"), "the old backup");
      EXPECT_EQ(readFile("data.log"), "the old log");
      EXPECT_EQ(entries(), before);
    }
  }
}

// The change has to notice that a string is no longer what the search saw, keep the other
// program's byte and stop before writing that string. Strings written earlier stay changed.
TEST_F(CStringTest, AnotherProgramsEditInTheStringStopsTheChange) {
  struct Case {
    std::string name;
    bool afterFirst;      // the edit comes after the first string is written, else before
    std::int64_t offset;  // where it goes, inside the string that is written next
    Bytes expected;
    std::int64_t written;  // occurrences changed by then
  };
  // The strings start at offsets 0 and 6. Offset 4 is the a of "old-a" and offset 11 the a of
  // "old-tail".
  const Bytes content("old-a\0old-tail\0", 15);
  const Case cases[] = {
      {"in the first string", false, 4, Bytes("old-A\0old-tail\0", 15), 0},
      {"in the second string", true, 11, Bytes("n-a\0\0\0old-tAil\0", 15), 1},
  };
  for (const Case& c : cases) {
    for (const bool unmapped : {false, true}) {
      SCOPED_TRACE(c.name + (unmapped ? ", read and written back" : ", mapped"));
      writeFile("data.bin", content);
      testing::diskHooks().unmappedPlaces = unmapped;
      const std::string file = hostPath("data.bin");
      bool edited = false;
      const auto edit = [&] {
        // The observer and the progress function can be called many times; the first match alone
        // makes the edit.
        if (edited) return;
        edited = true;
        writeInPlace(file, c.offset, "A");
      };
      // Before: as the log's lines go out, just before the file is touched.
      // After: as the first string's progress is told.
      testing::diskHooks().observer = [&](const DiskEvent& event) {
        // The backup is already made by then: data.bak is expected to hold the bytes without the
        // edit.
        if (!c.afterFirst && event.kind == DiskEvent::Kind::Write &&
            event.path == hostPath("data.log")) {
          edit();
        }
      };
      const auto progress = [&](std::int64_t done, std::int64_t total) {
        // Progress up to half of the total is let pass, since the edit must find the first string
        // already written as "n-a".
        if (c.afterFirst && done > total / 2) edit();
      };
      const Run run = change("old", "n", std::size_t{6} << 20, false, progress);
      // The observer refers to locals of this loop pass, so it must be gone before they are.
      testing::diskHooks().observer = nullptr;
      testing::diskHooks().unmappedPlaces = false;
      // Tells an edit that was never made from one that the change overlooked.
      EXPECT_TRUE(edited);
      EXPECT_EQ(run.result.failedStep, ChangeStep::Change);
      EXPECT_EQ(run.result.changeCount, c.written);
      EXPECT_NE(oneLineOf(run.result.failure).find("Another program changed the file meanwhile."),
                std::string::npos)
          << oneLineOf(run.result.failure);
      EXPECT_TRUE(readFile("data.bin") == c.expected);
      EXPECT_TRUE(readFile("data.bak") == content);
      // Both occurrences are listed even when one or none was changed, because the log is written
      // ahead of the change.
      EXPECT_EQ(readFile("data.log"), logOf("old", {1, 7}));
      // Partly changed: the record stays, so that the next run keeps the backup.
      bool recorded = false;
      for (const std::string& name : entries()) {
        if (name.starts_with(".swaptex-unfinished-")) {
          recorded = true;
          // A record left here would make the next pass's change refuse to start. Removing it
          // while looping is fine, as entries() returned a finished list of names.
          fs::remove(hostPath(name));
        }
      }
      // With nothing written there is nothing to restore, so no record may stay.
      EXPECT_EQ(recorded, c.written > 0);
    }
  }
}

}  // namespace
}  // namespace swaptex
