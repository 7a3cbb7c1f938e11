#include "app/change_engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/change_record.h"
#include "failure_box.h"
#include "mouse/mouse.h"
#include "platform/cp437.h"
#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/timing.h"
#include "tests/support/derived_marks.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_backend.h"

namespace swaptex {
namespace {

using testing::DiskEvent;
using testing::FailureInjection;

namespace fs = std::filesystem;
using testing::rowText;

const Bytes kRule(75, '\xC4');

Bytes logOf(const Bytes& fileName, const Bytes& upperFind, const std::vector<std::int64_t>& at) {
  Bytes log = "Location log for " + fileName + "\r\n" + kRule + "\r\n";
  for (const std::int64_t position : at) log += occurrenceLine(upperFind, position) + "\r\n";
  return log;
}

// Drive C: is a fresh directory holding DOCS, which is the current directory.
class ChangeEngineTest : public testing::DiskFixture {
 protected:
  // The scripted machine (the member below) is installed as the test is
  // made, before the disk fixture's SetUp.
  void SetUp() override {
    DiskFixture::SetUp();
    makeDir("docs");
    setCurrent("docs");
    mouseReset();
    machine.keepScreens = true;
  }

  // Paths in C:\DOCS.
  std::string host(const std::string& relative) const { return hostPath("docs/" + relative); }
  void put(const std::string& relative, const std::string& content) const {
    writeFile("docs/" + relative, content);
  }
  // An older backup or log of a file (by the extension): as a run of it left one.
  void putOwn(const std::string& relative, const std::string& content,
              const std::string& of = "letter.txt") const {
    put(relative, content);
    testing::markAsDerived(host(relative), host(of),
                           relative.ends_with(".log") ? DerivedRole::Log : DerivedRole::Backup);
  }
  std::string get(const std::string& relative) const { return readFile("docs/" + relative); }
  std::set<std::string> names(const std::string& directory = "docs") const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(hostPath(directory))) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  // Every entry of C:\DOCS with its bytes (a directory's are "<dir>").
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const std::string& name : names()) {
      found[name] = fs::is_directory(host(name)) ? "<dir>" : get(name);
    }
    return found;
  }

  // A run as the command makes it; a failure box is closed with Esc.
  std::int64_t change(const Bytes& fileName, const Bytes& find, const Bytes& replace) {
    machine.key(kKeyEsc);
    machine.screens.clear();
    Bytes findText = find;
    const std::int64_t count = replaceInFile(fileName, findText, replace, 1);
    EXPECT_EQ(findText, cp437UpperCase(find));
    EXPECT_EQ(testing::openFileCount(), 0u) << "files left open";
    EXPECT_EQ(console().window.top, 1);
    EXPECT_EQ(console().window.bottom, kScreenRows);
    EXPECT_TRUE(console().pointerShown);
    return count;
  }

  // The hidden records of changes under way in C:\DOCS.
  std::set<std::string> records() const {
    std::set<std::string> found;
    for (const std::string& name : names()) {
      if (name.starts_with(".swaptex-unfinished-")) found.insert(name);
    }
    return found;
  }
  bool hasRecord() const { return !records().empty(); }
  void removeRecords() const {
    for (const std::string& name : records()) fs::remove(host(name));
  }

  // The lines of the last run's failure box, as the user saw them.
  std::string failureText() const { return testing::failureBoxText(machine); }

  ScriptedBackend& machine = testing::freshMachine();
};

TEST_F(ChangeEngineTest, FindsEveryOccurrenceLeftmostFirstAcrossBlocks) {
  struct Case {
    std::string name;
    Bytes content, find, replace, result;
    std::vector<std::int64_t> at;
  };
  const Bytes x1022(1022, 'x');
  std::vector<Case> cases = {
      {"empty file", "", "abc", "xyz", "", {}},
      {"at the first byte", "abcdef", "ABC", "xyz", "xyzdef", {1}},
      {"no overlaps", "AAAA", "aa", "bc", "bcbc", {1, 3}},
      {"folded search, replacement as typed", "xAbCy", "abc", "XyZ", "xXyZy", {2}},
      {"accented letters fold", "Caf\x90!caf\x82", "caf\x82", "tea\x82", "tea\x82!tea\x82", {1, 6}},
      {"exactly one block",
       x1022.substr(0, 1021) + "abc",
       "abc",
       "DEF",
       x1022.substr(0, 1021) + "DEF",
       {1022}},
      {"a block and one byte", Bytes(1024, 'x') + "q", "Q", "r", Bytes(1024, 'x') + "r", {1025}},
      {"across the block boundary", x1022 + "abc" + "yy", "abc", "123", x1022 + "123yy", {1023}},
      {"on both sides of the boundary",
       x1022.substr(0, 1019) + "abcabc" + "yy" + "abc",
       "abc",
       "123",
       x1022.substr(0, 1019) + "123123yy123",
       {1020, 1023, 1028}},
      {"a run of pairs over the boundary",
       Bytes(2049, 'A'),
       "AA",
       "bb",
       Bytes(2048, 'b') + "A",
       {}},
  };
  for (std::int64_t p = 1; p <= 2048; p += 2) cases.back().at.push_back(p);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(hostPath("docs"));
    makeDir("docs");
    put("letter.txt", c.content);
    EXPECT_EQ(change("C:\\DOCS\\LETTER.TXT", c.find, c.replace),
              static_cast<std::int64_t>(c.at.size()));
    EXPECT_EQ(get("letter.txt"), c.result);
    if (c.at.empty()) {
      // Nothing found: nothing is written at all.
      EXPECT_EQ(names(), (std::set<std::string>{"letter.txt"}));
      continue;
    }
    EXPECT_EQ(get("letter.bak"), c.content);
    EXPECT_EQ(get("letter.log"), logOf("C:\\DOCS\\LETTER.TXT", cp437UpperCase(c.find), c.at));
    EXPECT_EQ(names(), (std::set<std::string>{"letter.txt", "letter.bak", "letter.log"}));
  }
}

TEST_F(ChangeEngineTest, FindsOccurrencesAcrossEveryPowerOfTwoBoundary) {
  // Whatever size the file is read in, one of these straddles each boundary.
  Bytes content(std::size_t{1} << 22, '.');
  std::vector<std::int64_t> at;
  for (int k = 10; k <= 22; ++k) {
    const std::size_t boundary = std::size_t{1} << k;
    const std::size_t start = boundary - 2 - (k % 3);  // 1 to 3 bytes before it
    if (start + 5 > content.size()) break;
    content.replace(start, 5, "HeLLo");
    at.push_back(static_cast<std::int64_t>(start) + 1);
  }
  content.replace(content.size() - 5, 5, "hello");
  at.push_back(static_cast<std::int64_t>(content.size()) - 4);
  put("big.txt", content);
  EXPECT_EQ(change("BIG.TXT", "hello", "world"), static_cast<std::int64_t>(at.size()));
  Bytes expected = content;
  for (const std::int64_t p : at) expected.replace(static_cast<std::size_t>(p) - 1, 5, "world");
  EXPECT_TRUE(get("big.txt") == expected);
  EXPECT_EQ(get("big.log"), logOf("BIG.TXT", "HELLO", at));
}

// A sparse file shows what was written: only a written block gets disk
// space, so the holes around the occurrences must stay holes.
TEST_F(ChangeEngineTest, OnlyTheBlocksThatChangedAreWrittenBack) {
  constexpr std::int64_t kSize = std::int64_t{4} << 20;
  struct Case {
    std::string name;
    std::vector<std::int64_t> at;  // offsets of "abc"
  };
  const Case cases[] = {
      {"no occurrence", {}},
      {"one block each, one over a block boundary", {100, (128 << 10) - 1, 3 << 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = host("sparse.dat");
    fs::remove(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    bool made = ftruncate(fd, kSize) == 0;
    for (const std::int64_t offset : c.at) made = made && pwrite(fd, "abc", 3, offset) == 3;
    close(fd);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    if (!made || before.st_blocks * 512 > std::int64_t{256} << 10) {
      GTEST_SKIP() << "the file system refuses a sparse file";
    }
    EXPECT_EQ(change("SPARSE.DAT", "abc", "xyz"), static_cast<std::int64_t>(c.at.size()));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Each changed block costs at most a few pages; a chunk read back whole
    // would fill hundreds.
    EXPECT_LE((after.st_blocks - before.st_blocks) * 512,
              static_cast<std::int64_t>(c.at.size()) * (16 << 10));
    if (c.at.empty()) {
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
}

TEST_F(ChangeEngineTest, ProgressWindowFrameTitleAndColours) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      console().cells[cellOffset(row, column)] =
          static_cast<std::uint8_t>('a' + (row + column) % 26);
      console().cells[cellOffset(row, column) + 1] = 0x20;
    }
  }
  const std::string before = testing::screenBytes();
  put("letter.txt", "no match here");
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), 0);

  // Unrolled in 18 steps of one timer tick.
  EXPECT_NEAR(machine.clock, 18 / kTicksPerSecond, 1e-6);
  const Bytes horizontal(61, '\xC4');
  EXPECT_EQ(rowText(4, 10, 72), "\xDA" + horizontal.substr(0, 3) + "[ Swaptex v 4.2 ]" +
                                    horizontal.substr(0, 41) + "\xBF");
  EXPECT_EQ(attributeAt(4, 10), 0x1E);
  EXPECT_EQ(attributeAt(4, 14), 0x1E);
  EXPECT_EQ(attributeAt(4, 15), 0x1F);
  EXPECT_EQ(attributeAt(4, 29), 0x1F);
  EXPECT_EQ(attributeAt(4, 30), 0x1E);
  for (int row = 5; row <= 22; ++row) {
    EXPECT_EQ(rowText(row, 10, 72), "\xB3" + Bytes(61, ' ') + "\xB3") << row;
    EXPECT_EQ(attributeAt(row, 10), 0x1E);
    EXPECT_EQ(attributeAt(row, 11), 0x17);
    EXPECT_EQ(attributeAt(row, 70), 0x17);
    // The frame is a column wider than the text window on the right.
    EXPECT_EQ(attributeAt(row, 71), 0x1E);
  }
  // The share done stands on the bottom edge, two columns inside the corner.
  EXPECT_EQ(rowText(23, 10, 72), "\xC0" + horizontal.substr(0, 54) + " 100% \xC4\xD9");
  EXPECT_EQ(attributeAt(23, 66), 0x1E);
  // Nothing outside the frame changed.
  const std::string after = testing::screenBytes();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (row >= 4 && row <= 23 && column >= 10 && column <= 72) continue;
      const int at = cellOffset(row, column);
      ASSERT_EQ(after.substr(at, 2), before.substr(at, 2)) << row << "," << column;
    }
  }
}

TEST_F(ChangeEngineTest, TwentyOccurrencesShowTheLast18LinesAndLogAllTwenty) {
  Bytes content;
  std::vector<std::int64_t> at;
  for (int i = 0; i < 20; ++i) {
    at.push_back(static_cast<std::int64_t>(content.size()) + 1);
    content += "abc" + Bytes(static_cast<std::size_t>(i * 7 + 1), '-');
  }
  put("letter.txt", content);
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), 20);
  EXPECT_EQ(get("letter.log"), logOf("LETTER.TXT", "ABC", at));
  for (int row = 5; row <= 22; ++row) {
    const Bytes line = occurrenceLine("ABC", at[static_cast<std::size_t>(row - 5 + 2)]);
    EXPECT_EQ(rowText(row, 11, 70), line + Bytes(60 - line.size(), ' ')) << row;
  }
}

// However short the change, and whatever it found, the label says it is
// done.
TEST_F(ChangeEngineTest, ADoneChangeShows100PercentOnTheFrame) {
  struct Case {
    const char* content;
    std::int64_t count;
  };
  for (const Case c : {Case{"an abc here", 1}, Case{"nothing", 0}, Case{"", 0}}) {
    put("letter.txt", c.content);
    EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), c.count) << c.content;
    EXPECT_EQ(rowText(23, 63, 72), "\xC4\xC4 100% \xC4\xD9") << c.content;
  }
}

// The share shown in a frame (from the label on the bottom edge), -1 when
// the frame shows none yet.
int shareIn(const Bytes& frame) {
  Bytes label;
  for (int column = 65; column <= 70; ++column) {
    label += frame[static_cast<std::size_t>(cellOffset(23, column))];
  }
  const auto end = label.find("% ");
  const auto start = label.rfind(' ', end);
  if (end == Bytes::npos || start == Bytes::npos) return -1;
  return std::stoi(label.substr(start + 1, end - start - 1));
}

// The position of the last occurrence a frame lists, 0 for none.
std::int64_t lastListedIn(const Bytes& frame) {
  for (int row = 22; row >= 5; --row) {
    Bytes text;
    for (int column = 11; column <= 70; ++column) {
      text += frame[static_cast<std::size_t>(cellOffset(row, column))];
    }
    const auto at = text.find("found at  ");
    if (at != Bytes::npos) return std::stoll(text.substr(at + 10));
  }
  return 0;
}

// Every frame shows the share of the work done as far as the listing has
// got, never an older one: the work is the copy and then the change, each
// the file's length, and occurrences are listed during the first.
TEST_F(ChangeEngineTest, EveryFrameShowsTheShareAsFarAsTheListing) {
  constexpr std::int64_t kLength = std::int64_t{8} << 20;
  Bytes content(static_cast<std::size_t>(kLength), '.');
  for (std::int64_t at = 0; at < kLength; at += std::int64_t{64} << 10) {
    content.replace(static_cast<std::size_t>(at), 3, "abc");
  }
  put("big.txt", content);
  machine.keepFrames = true;
  // A frame is due at nearly every step.
  machine.secondsPerClockRead = 1.0 / 240;
  EXPECT_EQ(change("BIG.TXT", "abc", "xyz"), kLength >> 16);
  int shown = -1;
  int labels = 0;
  for (const Bytes& frame : machine.frames) {
    const int share = shareIn(frame);
    if (share < 0) continue;
    ++labels;
    const std::int64_t listed = lastListedIn(frame);
    EXPECT_GE(share, static_cast<int>(listed * 50 / kLength)) << "listed " << listed;
    EXPECT_GE(share, shown);
    shown = share;
  }
  EXPECT_GT(labels, 20);
  EXPECT_EQ(rowText(23, 65, 70), " 100% ");
}

TEST_F(ChangeEngineTest, LongOccurrenceLinesWrapInsideTheTextWindowOnly) {
  // A line is longer than the window's 60 columns only for a 40-character
  // text found past position 99999999: a sparse file has one there.
  constexpr std::int64_t kOffset = 100000000;
  const Bytes find(40, 'q');
  const int fd = open(host("big.dat").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool made = ftruncate(fd, kOffset + 100) == 0 && pwrite(fd, find.data(), 40, kOffset) == 40;
  close(fd);
  if (!made) GTEST_SKIP() << "the file system refuses a sparse file";
  EXPECT_EQ(change("BIG.DAT", find, Bytes(40, 'r')), 1);
  const Bytes line = occurrenceLine(Bytes(40, 'Q'), kOffset + 1);
  ASSERT_EQ(line.size(), 61u);
  EXPECT_EQ(rowText(5, 11, 70), line.substr(0, 60));
  EXPECT_EQ(rowText(6, 11, 70), line.substr(60) + Bytes(59, ' '));
  EXPECT_EQ(charAt(5, 10), 0xB3);
  EXPECT_EQ(charAt(5, 72), 0xB3);
  EXPECT_EQ(charAt(6, 72), 0xB3);
}

TEST_F(ChangeEngineTest, DerivedNamesComeFromTheFileNameInItsOwnDirectory) {
  struct Case {
    std::string directory, hostName;
    Bytes fileName;
    std::string backup, log;
  };
  makeDir("my.dir");
  const Case cases[] = {
      {"docs", "letter.txt", "C:\\DOCS\\LETTER.TXT", "letter.bak", "letter.log"},
      {"docs", "readme", "C:\\DOCS\\README", "readme.bak", "readme.log"},
      {"docs", "notes.txt", "NOTES.TXT", "notes.bak", "notes.log"},
      {"my.dir", "data.txt", "C:\\MY.DIR\\DATA.TXT", "data.bak", "data.log"},
      {"my.dir", "plain", "..\\MY.DIR\\PLAIN", "plain.bak", "plain.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    const std::string directory = hostPath(c.directory) + "/";
    std::ofstream(directory + c.hostName, std::ios::binary) << "one abc";
    EXPECT_EQ(change(c.fileName, "abc", "xyz"), 1);
    EXPECT_EQ(names(c.directory), (std::set<std::string>{c.hostName, c.backup, c.log}));
    for (const std::string& name : {c.hostName, c.backup, c.log}) fs::remove(directory + name);
  }
  EXPECT_EQ(names(""), (std::set<std::string>{"docs", "my.dir"}));
}

TEST_F(ChangeEngineTest, RefusesBakAndLogFilesBeforeTouchingAnything) {
  for (const std::string name : {"old.bak", "run.log", "Old.Bak"}) {
    SCOPED_TRACE(name);
    put(name, "abc abc");
    put("old.txt", "keep");
    const Bytes dosName = upperAscii(name);
    EXPECT_EQ(change(dosName, "abc", "xyz"), kChangeFailed);
    EXPECT_EQ(get(name), "abc abc");
    EXPECT_EQ(names(), (std::set<std::string>{name, "old.txt"}));
    EXPECT_NE(failureText().find(" cannot be changed:|    " + dosName + "|"), std::string::npos)
        << failureText();
    fs::remove(host(name));
  }
}

TEST_F(ChangeEngineTest, AFileThatCannotBeOpenedForWritingCreatesNothing) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, " It does not exist."},
      {"read-only",
       [](const std::string& path) {
         std::ofstream(path) << "abc";
         chmod(path.c_str(), 0444);
       },
       " It is read-only."},
      {"directory", [](const std::string& path) { fs::create_directory(path); },
       " It is a directory or a device."},
      {"pipe", [](const std::string& path) { mkfifo(path.c_str(), 0644); },
       " It is a directory or a device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(hostPath("docs"));
    makeDir("docs");
    c.make(host("letter.txt"));
    const std::set<std::string> before = names();
    EXPECT_EQ(change("C:\\DOCS\\LETTER.TXT", "abc", "xyz"), kChangeFailed);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(failureText(),
              "| Cannot open the file for changing:|    C:\\DOCS\\LETTER.TXT|" + c.reason + "||");
  }
}

TEST_F(ChangeEngineTest, FailureBoxIsTheProgramsCentredBox) {
  // No key: the box stays up and the script runs out while it waits.
  Bytes findText = "abc";
  EXPECT_THROW(replaceInFile("C:\\DOCS\\NOPE.TXT", findText, "xyz", 1), ScriptExhausted);
  const Bytes line = " Cannot open the file for changing: ";
  int found = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string text = rowText(row);
    const std::size_t column = text.find(line);
    if (column == std::string::npos) continue;
    found = row;
    EXPECT_EQ(attributeAt(row, static_cast<int>(column) + 2), 0x74);
  }
  EXPECT_NE(found, 0) << screenDump();
}

TEST_F(ChangeEngineTest, LinksDirectoriesAndReadOnlyFilesAtTheDerivedNamesStopTheCommand) {
  struct Case {
    std::string name;
    std::string at;
    std::function<void(const std::string&)> make;
    std::string message;
  };
  const std::string target = hostPath("target.txt");
  const Case cases[] = {
      {"link at the backup", "letter.bak",
       [&](const std::string& path) { fs::create_symlink(target, path); },
       " Cannot write the backup to:|    C:\\DOCS\\LETTER.BAK| It is a link."},
      {"dangling link at the log", "letter.log",
       [&](const std::string& path) { fs::create_symlink(hostPath("nowhere"), path); },
       " Cannot write the log to:|    C:\\DOCS\\LETTER.LOG| It is a link."},
      {"link at the log", "letter.log",
       [&](const std::string& path) { fs::create_symlink(target, path); },
       " Cannot write the log to:|    C:\\DOCS\\LETTER.LOG| It is a link."},
      {"directory at the backup", "letter.bak",
       [](const std::string& path) { fs::create_directory(path); },
       " Cannot write the backup to:|    C:\\DOCS\\LETTER.BAK| It is a directory."},
      {"read-only backup", "letter.bak",
       [](const std::string& path) {
         std::ofstream(path) << "old";
         chmod(path.c_str(), 0444);
       },
       " Cannot write the backup to:|    C:\\DOCS\\LETTER.BAK| It is read-only."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(hostPath("docs"));
    makeDir("docs");
    std::ofstream(target) << "the link's target";
    put("letter.txt", "abc");
    c.make(host(c.at));
    const std::set<std::string> before = names();
    EXPECT_EQ(change("C:\\DOCS\\LETTER.TXT", "abc", "xyz"), kChangeFailed);
    EXPECT_EQ(get("letter.txt"), "abc");
    EXPECT_EQ(names(), before);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the link's target");
    EXPECT_NE(failureText().find(c.message + "| Nothing was changed.|"), std::string::npos)
        << failureText();
  }
}

// Creating the log would empty a hard link to the file, and the backup
// would be the file itself: both are refused before anything is touched.
TEST_F(ChangeEngineTest, AHardLinkToTheFileAtADerivedNameStopsTheCommand) {
  struct Case {
    std::string at, other, message;
  };
  const Case cases[] = {
      {"letter.log", "letter.bak", " The log name is the file itself:|    C:\\DOCS\\LETTER.LOG|"},
      {"letter.bak", "letter.log",
       " The backup name is the file itself:|    C:\\DOCS\\LETTER.BAK|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    fs::remove_all(hostPath("docs"));
    makeDir("docs");
    put("letter.txt", "an abc here, and ABC there");
    put(c.other, "old " + c.other);
    put("notes.txt", "abc");
    ASSERT_EQ(link(host("letter.txt").c_str(), host(c.at).c_str()), 0);
    const std::map<std::string, std::string> before = contents();
    EXPECT_EQ(change("C:\\DOCS\\LETTER.TXT", "abc", "xyz"), kChangeFailed);
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(get(c.at), "an abc here, and ABC there");
    EXPECT_TRUE(fs::equivalent(host("letter.txt"), host(c.at)));
    EXPECT_EQ(fs::hard_link_count(host("letter.txt")), 2u);
    EXPECT_EQ(failureText(), "|" + c.message + " Nothing was changed.||");
  }
}

TEST_F(ChangeEngineTest, BackupFailuresKeepTheOldBackupAndTouchNothing) {
  struct Case {
    std::string name;
    FailureInjection failures;
    std::string reason;
  };
  FailureInjection fullDisk;
  fullDisk.failWriteAt = 1;
  fullDisk.bytesBeforeFailure = 3;
  // The first read is the backup's copy.
  FailureInjection badRead;
  badRead.failReadAt = 1;
  FailureInjection badSync;
  badSync.failSyncAt = 1;
  const Case cases[] = {
      {"disk full", fullDisk, " Disk full."},
      {"failing read", badRead, " Device I/O error."},
      {"failing flush", badSync, " Device I/O error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("letter.txt", "an abc here");
    putOwn("letter.bak", "old backup");
    putOwn("letter.log", "old log");
    chmod(host("letter.txt").c_str(), 0640);
    testing::diskHooks().failures = c.failures;
    EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
    testing::diskHooks().failures = {};
    EXPECT_EQ(get("letter.txt"), "an abc here");
    EXPECT_EQ(get("letter.bak"), "old backup");
    EXPECT_EQ(get("letter.log"), "old log");
    EXPECT_EQ(names(), (std::set<std::string>{"letter.txt", "letter.bak", "letter.log"}));
    EXPECT_EQ(failureText(),
              "| Cannot make the backup|    LETTER.BAK|" + c.reason + "| Nothing was changed.||");
  }
  // Without a failure the old backup is replaced, with the file's
  // permissions; the log has a new file's.
  const mode_t mask = umask(027);
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), 1);
  umask(mask);
  EXPECT_EQ(get("letter.bak"), "an abc here");
  EXPECT_EQ(fs::status(host("letter.bak")).permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(host("letter.log")).permissions(), fs::perms(0640));
}

TEST_F(ChangeEngineTest, ErrorsDuringTheChangeEndTheRunWithWrittenBlocksKept) {
  // Occurrences in blocks 1 and 3: each is its own write.
  Bytes original(3000, '.');
  original.replace(10, 3, "abc");
  original.replace(2100, 3, "ABC");
  Bytes firstDone = original;
  firstDone.replace(10, 3, "xyz");
  Bytes bothDone = firstDone;
  bothDone.replace(2100, 3, "xyz");
  const Bytes header = logOf("LETTER.TXT", "ABC", {});
  const Bytes fullLog = logOf("LETTER.TXT", "ABC", {11, 2101});

  struct Case {
    std::string name;
    FailureInjection failures;
    Bytes file, log, message;
    bool unmapped = false;
    bool recorded = true;  // the file may have changed: its record stays
  };
  // Writes: 1 the backup, 2 and 3 the log's header, 4 the record, 5 the
  // log's lines, 6 the first block (through the mapping, both blocks), 7
  // the second where the file cannot be mapped.
  std::vector<Case> cases;
  FailureInjection f;
  const std::string unchanged = "| The file was not changed.";
  // The log lists both occurrences before either block is written.
  const auto partly = [](const std::string& count) {
    return "| The file is now partly changed:| " + count +
           " of the 2 occurrences the log lists were changed.";
  };
  f.failWriteAt = 2;
  cases.push_back({"log header", f, original, "old log",
                   " Disk full while making the log." + unchanged, false, false});
  f.failWriteAt = 4;
  cases.push_back({"record", f, original, header,
                   " Disk full while recording the change." + unchanged, false, false});
  f.failWriteAt = 5;
  cases.push_back({"log lines", f, original, header,
                   " Disk full while writing the log." + unchanged, false, false});
  for (const bool unmapped : {false, true}) {
    f.failWriteAt = 6;
    cases.push_back({"first block", f, original, fullLog,
                     " Disk full while writing the file." + partly("0"), unmapped});
  }
  f.failWriteAt = 7;
  cases.push_back({"second block", f, firstDone, fullLog,
                   " Disk full while writing the file." + partly("1"), true});
  // What BASIC called a full disk says what it was.
  f.writeError = EDQUOT;
  cases.push_back({"second block over the quota", f, firstDone, fullLog,
                   " Disk quota exceeded while writing the file." + partly("1"), true});
  f.writeError = EFBIG;
  cases.push_back({"second block past the largest file", f, firstDone, fullLog,
                   " File too large while writing the file." + partly("1"), true});
  f = {};
  // 1 is the backup's copy; 2 reads the first block again to change it,
  // where the file cannot be mapped.
  f.failReadAt = 2;
  cases.push_back({"read", f, original, fullLog,
                   " Device I/O error while writing the file." + partly("0"), true});
  f = {};
  // 1 is the backup's, 2 the record's.
  f.failSyncAt = 2;
  cases.push_back({"record's flush", f, original, header,
                   " Device I/O error while recording the change." + unchanged, false, false});
  // Every occurrence was written: only the flush failed.
  f.failSyncAt = 3;
  cases.push_back({"flush", f, bothDone, fullLog,
                   " Device I/O error while closing the file.| 2 occurrences were written, but "
                   "the file may not be| wholly on the disk."});
  // Then the log's: the file is whole on the disk by then.
  f.failSyncAt = 4;
  cases.push_back({"the log's flush", f, bothDone, fullLog,
                   " Device I/O error while closing the log.| 2 occurrences were changed and the "
                   "file is on the disk,| but the log may not be wholly on the disk."});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.unmapped ? ", read and written back" : ""));
    put("letter.txt", original);
    putOwn("letter.bak", "old backup");
    putOwn("letter.log", "old log");
    removeRecords();
    testing::diskHooks().failures = c.failures;
    testing::diskHooks().unmappedPlaces = c.unmapped;
    EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
    testing::diskHooks().failures = {};
    testing::diskHooks().unmappedPlaces = false;
    EXPECT_TRUE(get("letter.txt") == c.file);
    EXPECT_EQ(get("letter.bak"), original);
    EXPECT_EQ(get("letter.log"), c.log);
    EXPECT_EQ(failureText(), "| The change stopped:|" + c.message +
                                 "| The backup holds the original:|    LETTER.BAK||");
    // A file that may be partly changed keeps its record, so that the next
    // run keeps the backup; an unchanged one does not need it.
    EXPECT_EQ(hasRecord(), c.recorded);
  }
}

// Removes a directory tree at the end of a test.
struct ScratchDirectory {
  std::string path;
  ~ScratchDirectory() {
    if (!path.empty()) fs::remove_all(path);
  }
};

TEST_F(ChangeEngineTest, PositionsPastFourGigabytesAreLoggedInFull) {
  constexpr std::int64_t kFar = (std::int64_t{1} << 32) + 1000;
  // Holes read fastest from memory: where there is a /dev/shm, the file and
  // its backup live there, in a directory mapped as C:\DOCS.
  ScratchDirectory memory;
  std::string docs = hostPath("docs");
  std::string pattern = "/dev/shm/swaptex-engine-XXXXXX";
  if (fs::is_directory("/dev/shm") && mkdtemp(pattern.data()) != nullptr) {
    memory.path = pattern;
    docs = memory.path + "/docs";
    fs::create_directory(docs);
    testing::setDriveRoot(memory.path);
    testing::setCurrentHostDirectory(docs);
  }
  const auto readDocs = [&](const std::string& name) {
    std::ifstream in(docs + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string path = docs + "/big.dat";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool sparse = ftruncate(fd, kFar + 4096) == 0 && pwrite(fd, "hello", 5, 10) == 5 &&
                      pwrite(fd, "HELLO", 5, kFar) == 5;
  close(fd);
  if (!sparse) GTEST_SKIP() << "the file system refuses a sparse file of 4 GiB";

  EXPECT_EQ(change("BIG.DAT", "hello", "world"), 2);
  EXPECT_EQ(readDocs("big.log"), logOf("BIG.DAT", "HELLO", {11, kFar + 1}));
  char bytes[6] = {};
  const int changed = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(pread(changed, bytes, 5, kFar), 5);
  EXPECT_STREQ(bytes, "world");
  close(changed);
  // The backup is whole, yet as sparse as the file.
  const int backup = open((docs + "/big.bak").c_str(), O_RDONLY);
  struct stat info {};
  ASSERT_EQ(fstat(backup, &info), 0);
  EXPECT_EQ(info.st_size, kFar + 4096);
  EXPECT_LT(info.st_blocks * 512, std::int64_t{64} << 20);
  ASSERT_EQ(pread(backup, bytes, 5, kFar), 5);
  EXPECT_STREQ(bytes, "HELLO");
  close(backup);
}

// A signal that came before the run: it is held off until the step in hand
// is done, then ends the program with a message naming the backup.
TEST_F(ChangeEngineTest, SignalAfterTheBackupEndsTheRunWithTheChangeWritten) {
  put("letter.txt", "one abc, two abc");
  EXPECT_EXIT(
      {
        deferTerminationSignals(true);
        std::raise(SIGTERM);
        Bytes findText = "abc";
        replaceInFile("LETTER.TXT", findText, "xyz", 1);
      },
      ::testing::KilledBySignal(SIGTERM), "backup .*/docs/letter.bak holds the original");
  EXPECT_EQ(get("letter.txt"), "one xyz, two xyz");
  EXPECT_EQ(get("letter.bak"), "one abc, two abc");
  EXPECT_EQ(get("letter.log"), logOf("LETTER.TXT", "ABC", {5, 14}));
}

TEST_F(ChangeEngineTest, SignalDuringALongBackupLeavesEverythingAsItWas) {
  const Bytes content = Bytes(std::size_t{4} << 20, '.') + "abc";
  put("letter.txt", content);
  putOwn("letter.bak", "old backup");
  EXPECT_EXIT(
      {
        deferTerminationSignals(true);
        std::raise(SIGINT);
        Bytes findText = "abc";
        replaceInFile("LETTER.TXT", findText, "xyz", 1);
      },
      ::testing::KilledBySignal(SIGINT), "is unchanged and the backup .*letter.bak");
  EXPECT_TRUE(get("letter.txt") == content);
  EXPECT_EQ(get("letter.bak"), "old backup");
  EXPECT_EQ(names(), (std::set<std::string>{"letter.txt", "letter.bak"}));
}

// A failure box waits for a key; a hang-up held off during the run must end
// the program first instead of leaving it waiting for a terminal that is gone.
TEST_F(ChangeEngineTest, ASignalDuringAFailedRunEndsItBeforeTheFailureBox) {
  struct Case {
    std::string name;
    FailureInjection failures;
    std::string message;
    Bytes file = "one abc";
  };
  // Write 1 is the backup's, 2 the log's first line; flush 4 is the log's,
  // after the file's.
  FailureInjection backup, log, logFlush;
  backup.failWriteAt = 1;
  log.failWriteAt = 2;
  logFlush.failSyncAt = 4;
  const Case cases[] = {
      {"backup", backup,
       "before the change: .*letter.txt is unchanged and the backup .*letter.bak"},
      {"change", log, "backup .*letter.bak holds the original"},
      {"the log's flush", logFlush,
       "after the change of .*letter.txt: the backup .*letter.bak holds the original", "one xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("letter.txt", "one abc");
    putOwn("letter.bak", "old backup");
    EXPECT_EXIT(
        {
          deferTerminationSignals(true);
          std::raise(SIGHUP);
          testing::diskHooks().failures = c.failures;
          Bytes findText = "abc";
          replaceInFile("LETTER.TXT", findText, "xyz", 1);
        },
        ::testing::KilledBySignal(SIGHUP), c.message);
    EXPECT_EQ(get("letter.txt"), c.file);
  }
}

// ------------------------------------------------ what reaches the disk

// Calls act at the first disk event that matches, once.
struct DiskTrap {
  std::function<bool(const DiskEvent&)> when;
  std::function<void()> act;
};

void setTrap(const DiskTrap& trap) {
  auto fired = std::make_shared<bool>(false);
  testing::diskHooks().observer = [trap, fired](const DiskEvent& event) {
    if (*fired || !trap.when(event)) return;
    *fired = true;
    trap.act();
  };
}

bool writesTo(const DiskEvent& event, const std::string& path) {
  return event.kind == DiskEvent::Kind::Write && event.path == path;
}

// An unnamed temporary file is known by its directory and a "/".
bool writesToTemporary(const DiskEvent& event) {
  return event.kind == DiskEvent::Kind::Write &&
         (event.path.ends_with("/") || event.path.find("/.swaptex-") != std::string::npos) &&
         event.path.find("unfinished") == std::string::npos;
}

TEST_F(ChangeEngineTest, ARunWithoutAMatchLeavesTheDiskAsItWas) {
  put("letter.txt", "one abc");
  ASSERT_EQ(change("LETTER.TXT", "abc", "xyz"), 1);
  const std::map<std::string, std::string> before = contents();
  const auto backupTime = fs::last_write_time(host("letter.bak"));
  std::vector<DiskEvent> events;
  testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), 0);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(get("letter.bak"), "one abc");
  EXPECT_EQ(fs::last_write_time(host("letter.bak")), backupTime);
  // The copy searched was dropped: only the temporary file was written.
  for (const DiskEvent& event : events) {
    EXPECT_TRUE(event.kind == DiskEvent::Kind::Lock || writesToTemporary(event)) << event.path;
  }
}

TEST_F(ChangeEngineTest, TheBackupAndTheFileReachTheDiskBeforeTheirNamesMove) {
  put("letter.txt", "one abc");
  putOwn("letter.bak", "old");
  putOwn("letter.log", "old");
  std::vector<DiskEvent> events;
  testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
  ASSERT_EQ(change("LETTER.TXT", "abc", "xyz"), 1);
  const auto indexOf = [&](const std::function<bool(const DiskEvent&)>& match) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (match(events[i])) return static_cast<int>(i);
    }
    return -1;
  };
  using Kind = DiskEvent::Kind;
  const auto named = [&](Kind kind, const std::string& path) {
    return indexOf([&](const DiskEvent& e) { return e.kind == kind && e.path == path; });
  };
  const int lock = indexOf([](const DiskEvent& e) { return e.kind == Kind::Lock; });
  const int backupData = indexOf(writesToTemporary);
  const int backupSync = indexOf([&](const DiskEvent& e) {
    return e.kind == Kind::Sync &&
           (e.path.ends_with("/") || e.path.find("/.swaptex-") != std::string::npos);
  });
  const int backupNamed = named(Kind::Rename, host("letter.bak"));
  const int logNamed = named(Kind::Rename, host("letter.log"));
  const int recordSync = indexOf([](const DiskEvent& e) {
    return e.kind == Kind::Sync && e.path.find(".swaptex-unfinished-") != std::string::npos;
  });
  const int firstBlock = named(Kind::Write, host("letter.txt"));
  const int fileSync = named(Kind::Sync, host("letter.txt"));
  const auto lastIndexOf = [&](const std::function<bool(const DiskEvent&)>& match) {
    for (std::size_t i = events.size(); i-- > 0;) {
      if (match(events[i])) return static_cast<int>(i);
    }
    return -1;
  };
  const int recordGone = lastIndexOf([](const DiskEvent& e) {
    return e.kind == Kind::Remove && e.path.find(".swaptex-unfinished-") != std::string::npos;
  });
  // The directory is flushed after the backup's rename and after the record
  // is made, before the file changes: one flush, the record's, brings the
  // names of the backup, the log and the record to the disk.
  const auto directorySyncAfter = [&](int after) {
    for (std::size_t i = static_cast<std::size_t>(after) + 1; i < events.size(); ++i) {
      if (events[i].kind == Kind::SyncDirectory && events[i].path == hostPath("docs")) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const int backupNamedOnDisk = directorySyncAfter(backupNamed);
  const int recordOnDisk = directorySyncAfter(recordSync);
  EXPECT_GT(backupNamedOnDisk, backupNamed);
  EXPECT_EQ(backupNamedOnDisk, recordOnDisk);
  EXPECT_GT(recordOnDisk, recordSync);
  EXPECT_LT(recordOnDisk, firstBlock);
  for (const int at : {lock, backupData, backupSync, backupNamed, logNamed, recordSync, firstBlock,
                       fileSync, recordGone}) {
    ASSERT_GE(at, 0);
  }
  EXPECT_LT(lock, backupData);
  EXPECT_LT(backupData, backupSync);
  EXPECT_LT(backupSync, backupNamed);
  EXPECT_LT(backupNamed, logNamed);
  EXPECT_LT(logNamed, recordSync);
  EXPECT_LT(recordSync, firstBlock);
  EXPECT_LT(firstBlock, fileSync);
  EXPECT_LT(fileSync, recordGone);
  EXPECT_EQ(names(), (std::set<std::string>{"letter.txt", "letter.bak", "letter.log"}));
}

TEST_F(ChangeEngineTest, AHardLinkToAnotherFileAtTheLogNameKeepsThatFile) {
  put("letter.txt", "one abc");
  put("other.txt", "someone else's data");
  ASSERT_EQ(link(host("other.txt").c_str(), host("letter.log").c_str()), 0);
  const std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(fs::hard_link_count(host("other.txt")), 2u);
  EXPECT_EQ(failureText(),
            "| Cannot write the log to:|    LETTER.LOG| It is no log this program made of this "
            "file.| Move it aside to change the file.| Nothing was changed.||");
}

TEST_F(ChangeEngineTest, AFileThatAnotherChangeHoldsIsRefused) {
  put("letter.txt", "one abc");
  putOwn("letter.bak", "old backup");
  const int other = open(host("letter.txt").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  const std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(failureText(),
            "| Cannot change the file:|    LETTER.TXT|"
            " It is in use by another change.| Nothing was changed.||");
  close(other);
  // The run's own lock ends with the run.
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), 1);
  EXPECT_EQ(change("LETTER.TXT", "xyz", "abc"), 1);
}

// Two occurrences further apart than a step of the run (a megabyte), so
// that a run can be stopped between them.
Bytes twoChunkText() {
  Bytes content(std::size_t{3} << 20, '.');
  content.replace(10, 3, "abc");
  content.replace(std::size_t{2} << 20, 3, "abc");
  return content;
}

TEST_F(ChangeEngineTest, ARunKilledMidChangeIsFollowedByARefusalUntilTheBackupIsBack) {
  const Bytes original = twoChunkText();
  put("letter.txt", original);
  putOwn("letter.bak", "an older backup");
  const std::string file = host("letter.txt");
  // Killed at the first write after the first write of the file (the log's
  // next line): the first occurrence is changed, the second is not.
  EXPECT_EXIT(
      {
        bool fileWritten = false;
        testing::diskHooks().observer = [&](const DiskEvent& event) {
          if (event.kind != DiskEvent::Kind::Write) return;
          if (fileWritten) std::raise(SIGKILL);
          fileWritten = writesTo(event, file);
        };
        Bytes findText = "abc";
        replaceInFile("LETTER.TXT", findText, "xyz", 1);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const Bytes half = get("letter.txt");
  ASSERT_NE(half, original);
  EXPECT_TRUE(get("letter.bak") == original);
  EXPECT_TRUE(hasRecord());

  // The next run keeps the only original.
  const std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
  EXPECT_EQ(contents(), before);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(failureText(),
            "| The last change of this file did not finish:|    LETTER.TXT|"
            " The backup holds the original:|    LETTER.BAK|"
            " Put it back to change the file again.| The record of the change:|    C:\\DOCS\\" +
                *records().begin() + "| Nothing was changed.||");

  // Once the backup is put back, the record goes and the run goes on.
  fs::copy_file(host("letter.bak"), file, fs::copy_options::overwrite_existing);
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), 2);
  EXPECT_FALSE(hasRecord());
  EXPECT_TRUE(get("letter.bak") == original);
}

// A record that cannot be read is still a record: whichever read fails, a
// run after an unfinished change never makes a new backup over the only
// original.
TEST_F(ChangeEngineTest, AFailingReadNeverHidesTheRecordOfAnUnfinishedChange) {
  put("letter.txt", "partly xyz, partly abc");
  putOwn("letter.bak", "the original abc, abc");
  const int file = openFileForReading("C:\\DOCS\\LETTER.TXT");
  ChangeRecord record = changeRecordOf(file);
  closeFile(file);
  const int backup = openFileForReading("C:\\DOCS\\LETTER.BAK");
  record.backup = identityOfFile(backup);
  closeFile(backup);
  writeChangeRecord(record);
  const std::map<std::string, std::string> before = contents();
  for (int k = 1; k < 50; ++k) {
    SCOPED_TRACE("read " + std::to_string(k) + " fails");
    testing::diskHooks().failures.failReadAt = k;
    EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
    const bool fired = testing::diskHooks().failures.failReadAt == 0;
    testing::diskHooks().failures = {};
    EXPECT_EQ(contents(), before);
    if (!fired) break;
  }
}

TEST_F(ChangeEngineTest, ARunKilledDuringTheCopyLeavesNothingBehind) {
  put("letter.txt", twoChunkText());
  putOwn("letter.bak", "old backup");
  const std::map<std::string, std::string> before = contents();
  EXPECT_EXIT(
      {
        setTrap({writesToTemporary, [] { std::raise(SIGKILL); }});
        Bytes findText = "abc";
        replaceInFile("LETTER.TXT", findText, "xyz", 1);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(contents(), before);
}

TEST_F(ChangeEngineTest, ASignalMidChangeSaysHowFarTheChangeGot) {
  put("letter.txt", twoChunkText());
  const std::string file = host("letter.txt");
  EXPECT_EXIT(
      {
        setTrap({[&](const DiskEvent& event) { return writesTo(event, file); },
                 [] { std::raise(SIGTERM); }});
        Bytes findText = "abc";
        replaceInFile("LETTER.TXT", findText, "xyz", 1);
      },
      ::testing::KilledBySignal(SIGTERM),
      "while changing .*/docs/letter.txt: the file is now partly changed; 1 occurrence was "
      "changed, the log .*/docs/letter.log lists them, and the backup .*/docs/letter.bak holds "
      "the original");
  EXPECT_EQ(get("letter.log"), logOf("LETTER.TXT", "ABC", {11}));
  EXPECT_TRUE(hasRecord());
}

TEST_F(ChangeEngineTest, HostNamesInMessagesCannotActOnTheTerminal) {
  const std::string name = "\x1b]0;owned\x07.txt";
  put(name, "one abc");
  const Bytes dosName = "C:\\DOCS\\" + [&] {
    for (Bytes alias = findFirst("C:\\DOCS\\*.TXT", 0); !alias.empty(); alias = findNext()) {
      return alias;
    }
    return Bytes();
  }();
  EXPECT_EXIT(
      {
        deferTerminationSignals(true);
        std::raise(SIGTERM);
        Bytes findText = "abc";
        replaceInFile(dosName, findText, "xyz", 1);
      },
      ::testing::KilledBySignal(SIGTERM), "docs/\\\\e\\]0;owned\\\\x07\\.txt");
}

TEST_F(ChangeEngineTest, AFileThatShrinksWhileItIsReadSaysSo) {
  const Bytes original = twoChunkText();
  struct Case {
    std::string name;
    // Cut at the file's first write, or at the first write after it (the
    // log's line of the next step); 0: at the copy.
    int fileWrite;
    bool unmapped;
  };
  // The second block goes through a mapping made for the first: the cut
  // meets it as a bus error.
  const Case cases[] = {
      {"copy", 0, false},
      {"first block", 1, false},
      {"second block", 2, false},
      {"first block, read", 1, true},
      {"second block, read", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("letter.txt", original);
    removeRecords();
    testing::diskHooks().unmappedPlaces = c.unmapped;
    const std::string file = host("letter.txt");
    int writes = 0;
    setTrap({[&](const DiskEvent& event) {
               if (c.fileWrite == 0) return writesToTemporary(event);
               if (event.kind != DiskEvent::Kind::Write) return false;
               if (writes > 0 || writesTo(event, file)) ++writes;
               return writes == c.fileWrite;
             },
             [&] { ASSERT_EQ(truncate(file.c_str(), 1000), 0); }});
    EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
    testing::diskHooks().observer = nullptr;
    EXPECT_NE(failureText().find("| The file grew shorter while it was read.|"), std::string::npos)
        << failureText();
    EXPECT_EQ(failureText().find("partly") != std::string::npos, c.fileWrite > 0);
    if (c.fileWrite > 0) {
      EXPECT_TRUE(get("letter.bak") == original);
    }
  }
}

TEST_F(ChangeEngineTest, AFileCutInTheMiddleOfAStepCountsWhatWasChangedBeforeTheCut) {
  // One occurrence in the first megabyte, 300 in the second (a step written
  // as one piece through the mapping made for the first): the cut comes
  // after the first write of the file, at the write after it (the log's
  // lines of the second step), 450,000 bytes into the second megabyte.
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  Bytes content(3 * kMegabyte, '.');
  content.replace(10, 3, "abc");
  for (std::size_t k = 0; k < 300; ++k) content.replace(kMegabyte + 7 + 3000 * k, 3, "abc");
  put("letter.txt", content);
  const std::string file = host("letter.txt");
  const auto cut = static_cast<off_t>(kMegabyte + 450000);
  bool fileWritten = false;
  setTrap({[&](const DiskEvent& event) {
             if (event.kind != DiskEvent::Kind::Write) return false;
             if (fileWritten) return true;
             fileWritten = writesTo(event, file);
             return false;
           },
           [&] { ASSERT_EQ(truncate(file.c_str(), cut), 0); }});
  EXPECT_EQ(change("LETTER.TXT", "abc", "xyz"), kChangeFailed);
  testing::diskHooks().observer = nullptr;
  // Those wholly before the cut: 150 of them, and the one of the first
  // megabyte.
  EXPECT_NE(failureText().find("| The file grew shorter while it was read.|"), std::string::npos)
      << failureText();
  EXPECT_NE(failureText().find("| 151 of the 301 occurrences the log lists were changed.|"),
            std::string::npos)
      << failureText();
  const Bytes changed = get("letter.txt");
  ASSERT_EQ(changed.size(), static_cast<std::size_t>(cut));
  EXPECT_EQ(changed.substr(10, 3), "xyz");
  EXPECT_EQ(changed.substr(kMegabyte + 7 + 3000 * 149, 3), "xyz");
  EXPECT_TRUE(get("letter.bak") == content);
}

TEST_F(ChangeEngineTest, AFileReplacedDuringTheRunIsReported) {
  put("letter.txt", "one abc");
  put("new version", "the editor's abc");
  const std::string file = host("letter.txt");
  setTrap({[&](const DiskEvent& event) { return writesTo(event, file); },
           [&] { fs::rename(host("new version"), file); }});
  Bytes findText = "abc";
  ScreenChange change;
  EXPECT_EQ(replaceInFile("LETTER.TXT", findText, "xyz", 1, change), 1);
  EXPECT_TRUE(change.fileReplaced);
  const bool replaced = change.fileReplaced;
  EXPECT_EQ(get("letter.txt"), "the editor's abc");

  TextTable lines(11, "old");
  resultReportLines("ABC", "xyz", 1, "LETTER.TXT", lines, replaced);
  EXPECT_EQ(lines[3], "Another program replaced the file meanwhile:");
  EXPECT_EQ(lines[4], "the file now at its name was not changed.");
  EXPECT_EQ(tableCount(lines), 4);
}

TEST_F(ChangeEngineTest, DerivedNamesOfAnotherHostFileAreRefused) {
  // NOTES.BAK is a plain name of its own: not notes.txt's backup.
  put("notes.txt", "one abc");
  put("NOTES.BAK", "somebody's file");
  const std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change("NOTES.TXT", "abc", "xyz"), kChangeFailed);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(failureText(),
            "| Cannot write the backup to:|    NOTES.BAK|"
            " That name belongs to another file.| Nothing was changed.||");
}

TEST_F(ChangeEngineTest, ARerunWhoseOccurrencesAlreadyHoldTheReplacementWritesNothing) {
  put("letter.txt", "hello Hello HELLO");
  ASSERT_EQ(change("LETTER.TXT", "hello", "HELLO"), 3);
  ASSERT_EQ(get("letter.bak"), "hello Hello HELLO");
  const std::map<std::string, std::string> before = contents();
  std::vector<DiskEvent> events;
  testing::diskHooks().observer = [&](const DiskEvent& event) { events.push_back(event); };
  ScreenChange screen;
  Bytes findText = "hello";
  EXPECT_EQ(replaceInFile("LETTER.TXT", findText, "HELLO", 1, screen), 0);
  testing::diskHooks().observer = nullptr;
  EXPECT_EQ(screen.alreadyReplaced, 3);
  EXPECT_EQ(contents(), before);
  for (const DiskEvent& event : events) {
    EXPECT_TRUE(event.kind == DiskEvent::Kind::Lock || writesToTemporary(event)) << event.path;
  }
  // One occurrence left to change: the run goes on, and the backup it makes
  // is of the file as it is now.
  put("letter.txt", "hello HELLO HELLO");
  EXPECT_EQ(change("LETTER.TXT", "hello", "HELLO"), 3);
  EXPECT_EQ(get("letter.txt"), "HELLO HELLO HELLO");
  EXPECT_EQ(get("letter.bak"), "hello HELLO HELLO");
}

TEST_F(ChangeEngineTest, TwoFilesOfOneStemNeverShareABackup) {
  put("notes.txt", "one abc");
  put("notes.md", "two abc");
  ASSERT_EQ(change("NOTES.TXT", "abc", "xyz"), 1);
  const std::map<std::string, std::string> before = contents();
  EXPECT_EQ(change("NOTES.MD", "abc", "xyz"), kChangeFailed);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(get("notes.bak"), "one abc");
  EXPECT_EQ(failureText(),
            "| Cannot write the backup to:|    NOTES.BAK| It is the backup of another file:|"
            "    C:\\DOCS\\notes.txt| Nothing was changed.||");
  // The backup says whose it is, with its log or without.
  fs::remove(host("notes.log"));
  const std::map<std::string, std::string> withoutLog = contents();
  EXPECT_EQ(change("NOTES.MD", "abc", "xyz"), kChangeFailed);
  EXPECT_EQ(contents(), withoutLog);
  // Moved aside, it leaves the name to notes.md, whose own backup a rerun
  // may replace.
  fs::rename(host("notes.bak"), host("notes-txt.bak"));
  EXPECT_EQ(change("NOTES.MD", "abc", "xyz"), 1);
  EXPECT_EQ(get("notes.bak"), "two abc");
  put("notes.md", "abc again");
  EXPECT_EQ(change("NOTES.MD", "abc", "xyz"), 1);
  EXPECT_EQ(get("notes.bak"), "abc again");
}

TEST_F(ChangeEngineTest, BackupsKeepEveryByteOfTheFile) {
  struct Case {
    std::string name;
    Bytes content;
  };
  const Case cases[] = {
      {"a tail of zeros longer than a chunk", "abc" + Bytes(std::size_t{200} << 10, '\0')},
      {"zeros to the end of a chunk", "abc" + Bytes((std::size_t{256} << 10) - 3, '\0')},
      {"only zeros after the text",
       Bytes(std::size_t{128} << 10, '\0') + "abc" + Bytes(std::size_t{128} << 10, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("zeros.dat", c.content);
    removeRecords();
    EXPECT_EQ(change("ZEROS.DAT", "abc", "xyz"), 1);
    EXPECT_EQ(fs::file_size(host("zeros.bak")), c.content.size());
    EXPECT_TRUE(get("zeros.bak") == c.content);
  }
}

TEST_F(ChangeEngineTest, TheSevenAccentedPairsFold) {
  const std::pair<char, char> pairs[] = {{'\x84', '\x8E'}, {'\x94', '\x99'}, {'\x81', '\x9A'},
                                         {'\x82', '\x90'}, {'\xA4', '\xA5'}, {'\x86', '\x8F'},
                                         {'\x87', '\x80'}};
  for (const auto& [lower, upper] : pairs) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(lower)));
    put("accents.txt", Bytes{'<', lower, '>', '<', upper, '>'});
    removeRecords();
    EXPECT_EQ(change("ACCENTS.TXT", Bytes{'<', lower, '>'}, "[=]"), 2);
    EXPECT_EQ(get("accents.txt"), "[=][=]");
  }
  // Neighbours that look like pairs are not folded: æ and Æ.
  put("accents.txt", "\x91\x92");
  EXPECT_EQ(change("ACCENTS.TXT", "\x91", "x"), 1);
  EXPECT_EQ(get("accents.txt"), "x\x92");
}

TEST_F(ChangeEngineTest, ASelfOverlappingTextAcrossAChunkBoundary) {
  // A run of a's that starts at an odd offset and crosses the 128 KiB read
  // boundary: pairs are taken from its start, left to right, without overlap.
  const std::size_t start = (std::size_t{128} << 10) - 7;
  Bytes content = Bytes(start, '.') + Bytes(21, 'a') + "..";
  put("run.txt", content);
  std::vector<std::int64_t> at;
  Bytes expected = content;
  for (std::size_t p = start; p + 2 <= start + 21; p += 2) {
    at.push_back(static_cast<std::int64_t>(p) + 1);
    expected.replace(p, 2, "bc");
  }
  EXPECT_EQ(change("RUN.TXT", "aa", "bc"), static_cast<std::int64_t>(at.size()));
  EXPECT_TRUE(get("run.txt") == expected);
  EXPECT_EQ(get("run.log"), logOf("RUN.TXT", "AA", at));
}

// The alias of a host file in C:\DOCS, as the dialog lists it.
Bytes aliasOf(const std::string& hostName) {
  const Bytes path = dosPathOfHost(hostPathOf("C:\\DOCS") + "/" + hostName);
  return path.substr(path.rfind('\\') + 1);
}

Bytes stemOf(const Bytes& alias) {
  return alias.substr(0, alias.find('.'));
}

// Many names alike: each changed file gets its backup and log under its own
// host stem, and no other file changes.
TEST_F(ChangeEngineTest, InACrowdedDirectoryOnlyTheChosenFilesGroupIsWritten) {
  // A year of server logs, and notes whose names share a prefix. Under
  // slots kept per extension, server-hosts.txt, My Notes.txt and Long Host
  // Name.txt each shared an alias stem with one of these.
  constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  char name[64];
  int day = 0;
  for (int month = 1; month <= 12; ++month) {
    for (int date = 1; date <= kMonthDays[month - 1]; ++date) {
      std::snprintf(name, sizeof name, "server-2024-%02d-%02d-%d", month, date, ++day);
      put(std::string(name) + ".log", "log " + std::string(name));
      put(std::string(name) + ".bak", "bak " + std::string(name));
    }
  }
  // One of the notes hashes to the slot of "My Notes" itself.
  int clash = 400;
  while (fnv1a32("My Notes " + std::to_string(clash)) % 1296 != fnv1a32("My Notes") % 1296) ++clash;
  for (int n = 0; n < 400; ++n) {
    const std::string number = std::to_string(n == 399 ? clash : n);
    put("My Notes " + number + ".log", "note log " + number);
    put("mynotebook" + std::to_string(n) + ".bak", "notebook " + std::to_string(n));
  }
  put("LongH x252.bak", "somebody's backup");
  const std::vector<std::string> chosen = {"server-hosts.txt", "My Notes.txt", "Long Host Name.txt",
                                           "report.final.txt", "a.txt",        "A.TXT"};
  for (const std::string& file : chosen) put(file, "an abc in " + file);
  const std::map<std::string, std::string> before = contents();

  std::set<std::string> expected;
  for (const std::string& entry : names()) expected.insert(entry);
  for (const std::string& file : chosen) {
    SCOPED_TRACE(file);
    const Bytes alias = aliasOf(file);
    ASSERT_FALSE(alias.empty());
    EXPECT_EQ(change("C:\\DOCS\\" + alias, "abc", "xyz"), 1) << failureText();
    EXPECT_EQ(get(file), "an xyz in " + file);
    // The backup under the file's own host stem, or (a case twin whose
    // natural name would be another alias) under the alias itself.
    const std::string stem = file.substr(0, file.rfind('.'));
    const bool upper = file == "A.TXT";
    std::string backup = stem + (upper ? ".BAK" : ".bak");
    std::string log = stem + (upper ? ".LOG" : ".log");
    if (file == "a.txt") {
      backup = stemOf(alias) + ".BAK";
      log = stemOf(alias) + ".LOG";
    }
    EXPECT_EQ(get(backup), "an abc in " + file);
    EXPECT_EQ(get(log), logOf("C:\\DOCS\\" + alias, "ABC", {4}));
    EXPECT_EQ(aliasOf(backup), stemOf(alias) + ".BAK");
    expected.insert(backup);
    expected.insert(log);
  }
  EXPECT_EQ(names(), expected);
  for (const auto& [file, bytes] : before) {
    if (std::find(chosen.begin(), chosen.end(), file) == chosen.end()) {
      EXPECT_EQ(get(file), bytes) << file;
    }
  }
  // Both twins again, each with its own backup.
  EXPECT_EQ(change("C:\\DOCS\\" + aliasOf("a.txt"), "xyz", "abc"), 1);
  EXPECT_EQ(change("C:\\DOCS\\A.TXT", "xyz", "abc"), 1);
  EXPECT_EQ(get(stemOf(aliasOf("a.txt")) + ".BAK"), "an xyz in a.txt");
  EXPECT_EQ(get("A.BAK"), "an xyz in A.TXT");
  EXPECT_EQ(names(), expected);
}

// More names alike than two hash digits hold: every one has its own short
// name, and can be changed under it.
TEST_F(ChangeEngineTest, ThousandsOfNamesAlikeCanEachBeChanged) {
  constexpr int kFiles = 3000;
  char name[64];
  std::set<Bytes> aliases;
  for (int n = 0; n < kFiles; ++n) {
    std::snprintf(name, sizeof name, "file number %05d.txt", n);
    put(name, "abc");
  }
  for (Bytes alias = findFirst("C:\\DOCS\\*.*", 0); !alias.empty(); alias = findNext()) {
    aliases.insert(alias);
  }
  ASSERT_EQ(aliases.size(), static_cast<std::size_t>(kFiles));
  // A sample across the listing, with both ends and every hash length.
  std::vector<Bytes> sample(aliases.begin(), aliases.end());
  std::vector<Bytes> picked;
  for (std::size_t i = 0; i < sample.size(); i += 97) picked.push_back(sample[i]);
  picked.push_back(sample.back());
  for (const Bytes& alias : picked) {
    SCOPED_TRACE(alias);
    const std::string host = hostPathOf("C:\\DOCS\\" + alias);
    EXPECT_EQ(change("C:\\DOCS\\" + alias, "abc", "xyz"), 1) << failureText();
    const std::string stem = host.substr(0, host.rfind('.'));
    std::ifstream backup(stem + ".bak", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(backup), {}), "abc");
    EXPECT_EQ(hostPathOf("C:\\DOCS\\" + stemOf(alias) + ".BAK"), stem + ".bak");
  }
  EXPECT_EQ(names().size(), static_cast<std::size_t>(kFiles) + 2 * picked.size());
}

TEST(GrowingBoxTest, UnrollsFromTheTopEdgeOneRowPerTick) {
  ScriptedBackend& machine = testing::freshMachine();
  mouseReset();
  mouseShow();
  drawGrowingBox(3, 5, 7, 9, 14, 1);
  EXPECT_EQ(rowText(3, 5, 10), "\xDA\xC4\xC4\xC4\xC4\xBF");
  for (int row = 4; row <= 6; ++row) EXPECT_EQ(rowText(row, 5, 10), "\xB3    \xB3");
  EXPECT_EQ(rowText(7, 5, 10), "\xC0\xC4\xC4\xC4\xC4\xD9");
  EXPECT_EQ(rowText(8, 5, 10), "      ");
  EXPECT_EQ(attributeAt(7, 10), 0x1E);
  EXPECT_NEAR(machine.clock, 3 / kTicksPerSecond, 1e-6);
  EXPECT_TRUE(console().pointerShown);
}

TEST(ChangeEngineReport, ResultLinesAndNumbers) {
  TextTable lines(11, "old");
  resultReportLines("ABC", "xyz", 3, "C:\\DOCS\\LETTER.TXT", lines);
  EXPECT_EQ(lines[1], "Changed >ABC<");
  EXPECT_EQ(lines[2], "to >xyz< 3 Times");
  EXPECT_EQ(tableCount(lines), 2);
  resultReportLines("ABC", "xyz", std::int64_t{5000000000}, "X", lines);
  EXPECT_EQ(lines[2], "to >xyz< 5000000000 Times");
  resultReportLines("ABC", "xyz", 0, "C:\\DOCS\\LETTER.TXT", lines);
  EXPECT_EQ(lines[1], "Match Not Found");
  EXPECT_EQ(lines[2], "in C:\\DOCS\\LETTER.TXT");

  const Bytes longPath = "C:\\" + Bytes(30, 'A') + "\\" + Bytes(30, 'B') + "\\" + "FILE.TXT";
  resultReportLines("ABC", "xyz", 0, longPath, lines);
  EXPECT_EQ(lines[2].size(), 73u);
  EXPECT_EQ(lines[2], "in ..." + longPath.substr(longPath.size() - 67));

  EXPECT_EQ(printedNumber(17), " 17 ");
  EXPECT_EQ(occurrenceLine("ABC", 17), "ABC found at  17 ");
  EXPECT_EQ(occurrenceLine("ABC", std::int64_t{1} << 33), "ABC found at  8589934592 ");

  resultReportLines("HELLO", "HELLO", 0, "X", lines, false, 3);
  EXPECT_EQ(lines[1], "3 occurrences already read HELLO; nothing changed");
  EXPECT_EQ(tableCount(lines), 1);
  resultReportLines("A", "A", 0, "X", lines, false, 1);
  EXPECT_EQ(lines[1], "1 occurrence already reads A; nothing changed");
  const Bytes wide(60, 'W');
  resultReportLines(wide, wide, 0, "X", lines, false, 12);
  EXPECT_EQ(lines[1], "12 occurrences already read " + wide + ";");
  EXPECT_EQ(lines[2], "nothing changed");
}

}  // namespace
}  // namespace swaptex
