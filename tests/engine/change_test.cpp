#include "engine/change.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/disk.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"

namespace swaptex {
namespace {

using testing::DiskEvent;

// The engine on its own: drive C: is a fresh directory.
class ChangeTest : public testing::DiskFixture {
 protected:
  struct Run {
    ChangeResult result;
    std::vector<std::int64_t> found;
    // Starts different from total, so a run that never reports progress fails a check that the two
    // are equal.
    std::int64_t lastDone = -1;
    std::int64_t total = 0;
    bool started = false;
  };

  Run change(const ChangeRequest& request) {
    Run run;
    ChangeCallbacks callbacks;
    callbacks.started = [&] { run.started = true; };
    callbacks.found = [&](std::int64_t position) { run.found.push_back(position); };
    callbacks.progress = [&](std::int64_t done, std::int64_t total) {
      EXPECT_GE(done, run.lastDone);
      run.lastDone = done;
      run.total = total;
    };
    run.result = runChange(request, callbacks);
    EXPECT_EQ(testing::openFileCount(), 0u) << "files left open";
    return run;
  }

  // In these tests both texts have the same number of bytes, so a changed file keeps its size.
  static ChangeRequest request(const Bytes& find, const Bytes& replace) {
    ChangeRequest r;
    r.fileName = "C:\\DATA.BIN";
    r.findText = find;
    r.replaceText = replace;
    return r;
  }
};

// Occurrences around the 128 KiB steps of the search, some self-overlapping.
Bytes manyOccurrences() {
  Bytes content(std::size_t{400} << 10, '.');
  // A step is 131072 bytes: the third run of letters covers offsets 131069 to 131072 and the
  // fourth 262143 to 262146, so both straddle an edge. A search for aa takes two matches from each
  // aaaa, not the three that overlap, which makes 10 in all.
  for (const std::size_t at : {std::size_t{0}, std::size_t{5000}, (std::size_t{128} << 10) - 3,
                               (std::size_t{256} << 10) - 1, std::size_t{300000}}) {
    content.replace(at, 4, "aaaa");
  }
  return content;
}

TEST_F(ChangeTest, PositionsPastTheBudgetAreFoundBySearchingAgain) {
  const Bytes content = manyOccurrences();
  writeFile("data.bin", content);
  ChangeRequest unlimited = request("aa", "bc");
  const Run reference = change(unlimited);
  ASSERT_TRUE(reference.result.failure.empty());
  const Bytes changed = readFile("data.bin");
  const Bytes log = readFile("data.log");
  EXPECT_EQ(reference.result.changeCount, 10);
  EXPECT_EQ(reference.lastDone, reference.total);

  // All are below the 10 occurrences, so some positions do not fit. A small budget must not alter
  // the count, the order of the found calls, the log or the bytes written.
  for (const std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(budget);
    writeFile("data.bin", content);
    ChangeRequest bounded = unlimited;
    bounded.positionBudget = budget;
    const Run run = change(bounded);
    EXPECT_TRUE(run.result.failure.empty());
    EXPECT_EQ(run.result.changeCount, reference.result.changeCount);
    EXPECT_EQ(run.found, reference.found);
    EXPECT_TRUE(readFile("data.bin") == changed);
    EXPECT_EQ(readFile("data.log"), log);
    EXPECT_TRUE(readFile("data.bak") == content);
  }
}

TEST_F(ChangeTest, LogLinesCountAcrossEveryNewDigitAndEveryJump) {
  // Positions (from 1) whose numbers gain a digit from one to the next, and
  // jumps far enough that the next number is written out anew.
  const std::vector<std::int64_t> positions = {1,    9,       11,      98,      100,     999,
                                               1001, 5000000, 5000099, 5000102, 9999999, 10000001};
  // Long enough for the last match, at offset 10000000. Positions such as 9 and 11 touch without
  // overlapping: their matches take offsets 8 to 9 and 10 to 11.
  Bytes content(10000100, '.');
  for (const std::int64_t position : positions) {
    content.replace(static_cast<std::size_t>(position - 1), 2, "ab");
  }
  writeFile("data.bin", content);
  // The request says AB and the file holds ab; the log lines expected below show AB.
  const Run run = change(request("AB", "xy"));
  ASSERT_TRUE(run.result.failure.empty());
  Bytes log = "Location log for C:\\DATA.BIN\r\n" + Bytes(75, '\xC4') + "\r\n";
  for (const std::int64_t position : positions) {
    log += "AB found at  " + std::to_string(position) + " \r\n";
  }
  EXPECT_EQ(readFile("data.log"), log);
  EXPECT_EQ(run.found, positions);
}

TEST_F(ChangeTest, AStepCrowdedWithOccurrencesIsWrittenWhole) {
  // 300 occurrences 3,000 bytes apart: a megabyte step holds enough of them
  // to be written as one piece, unchanged blocks between them included.
  Bytes content(std::size_t{1} << 20, '-');
  Bytes expected = content;
  std::vector<std::int64_t> positions;
  // The last match starts at 299 * 3000 + 7 = 897007, where the limit of 300 ends the loop before
  // the content runs out. Positions are kept counted from 1, as the found callback reports them.
  for (std::size_t at = 7; at + 3 <= content.size() && positions.size() < 300; at += 3000) {
    content.replace(at, 3, "aBc");
    expected.replace(at, 3, "xyz");
    positions.push_back(static_cast<std::int64_t>(at) + 1);
  }
  for (const bool unmapped : {false, true}) {
    SCOPED_TRACE(unmapped ? "read and written back" : "mapped");
    writeFile("data.bin", content);
    testing::diskHooks().unmappedPlaces = unmapped;
    std::vector<DiskEvent> writes;
    // Writes to the backup and the log are left out by their path, and data.bin is put in place
    // before the observer is set, so just the writes of the run itself are gathered.
    testing::diskHooks().observer = [&](const DiskEvent& event) {
      if (event.kind == DiskEvent::Kind::Write && event.path == hostPath("data.bin")) {
        writes.push_back(event);
      }
    };
    const Run run = change(request("abc", "xyz"));
    testing::diskHooks().observer = nullptr;
    EXPECT_TRUE(run.result.failure.empty());
    EXPECT_EQ(run.result.changeCount, 300);
    EXPECT_EQ(run.found, positions);
    EXPECT_TRUE(readFile("data.bin") == expected);
    EXPECT_TRUE(readFile("data.bak") == content);
    // In one piece, from the block of the first to that of the last: one
    // write of that span, or one mapping that holds it.
    const auto spanEnd = static_cast<std::size_t>((positions.back() + 1) / 1024 + 1) * 1024;
    // The last position is 897008, so its match ends at offset 897009, in block 875, and spanEnd
    // is 876 * 1024 = 897024. The first match, at offset 7, lies in block 0, hence the offset 0
    // below.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].offset, 0);
    if (unmapped) {
      EXPECT_EQ(writes[0].size, spanEnd);
    } else {
      // A mapping may reach past the last block, so its size has just a lower bound.
      EXPECT_GE(writes[0].size, spanEnd);
    }
  }
}

TEST_F(ChangeTest, ADryRunFindsEveryOccurrenceAndWritesNothing) {
  writeFile("data.bin", manyOccurrences());
  ChangeRequest dry = request("AA", "bc");
  // Occurrences are still counted and told as in a real run; what must be missing are the change,
  // the backup and the log.
  dry.dryRun = true;
  const Run run = change(dry);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.result.changeCount, 10);
  EXPECT_EQ(run.found.size(), 10u);
  EXPECT_TRUE(readFile("data.bin") == manyOccurrences());
  EXPECT_FALSE(std::filesystem::exists(hostPath("data.bak")));
  EXPECT_FALSE(std::filesystem::exists(hostPath("data.log")));
}

// What a dry run and a run of a file it may not write say, against what a
// run that may write does: a count of changes, no change (every occurrence
// holds the replacement already), or no match; nothing written by either.
TEST_F(ChangeTest, ADryRunAndARunWithoutWriteAccessSayWhatARunWould) {
  struct Case {
    std::string name;
    Bytes content;
    std::int64_t changes, alreadyReplaced;
  };
  const Case cases[] = {
      {"to change", "one abc, one Abc", 2, 0},
      {"every occurrence changed already", "one ABC, one ABC", 0, 2},
      {"some changed already", "one ABC, one abc", 2, 0},
      {"no match", "none here", 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(c.name + (dryRun ? ", dry run" : ", read-only"));
      writeFile("data.bin", c.content);
      std::filesystem::permissions(hostPath("data.bin"), std::filesystem::perms::owner_read);
      ChangeRequest r = request("abc", "ABC");
      r.dryRun = dryRun;
      r.searchWithoutWriteAccess = true;
      const Run run = change(r);
      EXPECT_TRUE(readFile("data.bin") == c.content);
      EXPECT_FALSE(std::filesystem::exists(hostPath("data.bak")));
      EXPECT_EQ(run.result.alreadyReplaced, c.alreadyReplaced);
      if (!dryRun && c.changes > 0) {
        // It would write: refused as a file it may not write.
        EXPECT_EQ(run.result.failedStep, ChangeStep::Checks);
        EXPECT_NE(oneLineOf(run.result.failure).find("It is read-only."), std::string::npos)
            << oneLineOf(run.result.failure);
      } else {
        EXPECT_TRUE(run.result.failure.empty()) << oneLineOf(run.result.failure);
        EXPECT_EQ(run.result.changeCount, dryRun ? c.changes : 0);
      }
      std::filesystem::permissions(hostPath("data.bin"), std::filesystem::perms::owner_all);
    }
  }
  // Without the search first (the screen, which asks for a writable file),
  // a read-only file is refused, matched or not.
  writeFile("data.bin", "none here");
  std::filesystem::permissions(hostPath("data.bin"), std::filesystem::perms::owner_read);
  EXPECT_EQ(change(request("abc", "xyz")).result.failedStep, ChangeStep::Checks);
}

TEST_F(ChangeTest, FoldingRules) {
  struct Case {
    std::string name;
    CaseFolding folding;
    Bytes content, find, replace, result;
  };
  const std::vector<Case> cases = {
      {"cp437 letters and accents", CaseFolding::Cp437, "Caf\x90 caf\x82", "caf\x82", "tea!",
       "tea! tea!"},
      {"none", CaseFolding::None, "ABC abc", "abc", "xyz", "ABC xyz"},
      // In UTF-8 a byte of a character is never folded alone: 0xC3 0xA9 (é)
      // and 0xC3 0x89 (É) are one letter; 0xA9 alone is not a letter.
      {"utf-8 letters", CaseFolding::Utf8, "\xc3\x89t\xc3\xa9 \xc3\xa9T\xc3\x89",
       "\xc3\xa9t\xc3\xa9", "12345", "12345 12345"},
      {"utf-8 keeps bytes", CaseFolding::Utf8, "x\xa9y x\x89y", "x\xa9y", "abc", "abc x\x89y"},
      {"utf-8 other lengths do not fold", CaseFolding::Utf8, "\xc4\xb1 I", "\xc4\xb1", "..",
       ".. I"},
      // Three forms of one letter: σ (CF 83), ς (CF 82) and Σ (CE A3). Each
      // finds all three; the replacement, ω or Ω (CF 89, CE A9), is no form
      // of them, so that one missed shows, and goes in as typed.
      {"utf-8 sigma finds the final sigma and the capital", CaseFolding::Utf8,
       "\xce\xa3 \xcf\x83 \xcf\x82", "\xcf\x83", "\xcf\x89", "\xcf\x89 \xcf\x89 \xcf\x89"},
      {"utf-8 final sigma finds sigma and the capital", CaseFolding::Utf8,
       "\xce\xa3 \xcf\x83 \xcf\x82", "\xcf\x82", "\xce\xa9", "\xce\xa9 \xce\xa9 \xce\xa9"},
      {"utf-8 capital sigma finds both small ones", CaseFolding::Utf8, "\xce\xa3 \xcf\x83 \xcf\x82",
       "\xce\xa3", "\xcf\x89", "\xcf\x89 \xcf\x89 \xcf\x89"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("data.bin", c.content);
    ChangeRequest r = request(c.find, c.replace);
    r.folding = c.folding;
    const Run run = change(r);
    EXPECT_TRUE(run.result.failure.empty());
    EXPECT_EQ(readFile("data.bin"), c.result);
  }
  EXPECT_EQ(foldedText("caf\xc3\xa9", CaseFolding::Utf8), "CAF\xc3\x89");
  EXPECT_EQ(foldedText("caf\x82", CaseFolding::Cp437), "CAF\x90");
}

}  // namespace
}  // namespace swaptex
