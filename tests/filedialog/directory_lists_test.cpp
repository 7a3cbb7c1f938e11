/*
 * Checks how a directory is read into the two lists of the file dialog, and how those lists are
 * then moved through, entered and drawn. The reading tests build a real tree on disk, put a
 * pattern into state.pathText and call readDirectory, which fills the name tables, their counts
 * and state.directory. enterDirectory turns the selected directory entry into a new pathText,
 * ready for the next readDirectory. The key, drawing and path tests fill a FileDialogState by hand
 * and need no tree. Table entries count from 1, and a selection of 0 stands for no entry.
 */
#include "filedialog/directory_lists.h"

#include <gtest/gtest.h>

#include "platform/disk/disk.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

using testing::rowText;

// The names of a table from index 1 to count.
std::vector<Bytes> namesOf(const TextTable& table, int count) {
  // Entry 0 is skipped because the tables are used from 1. The count must not exceed the last
  // index of the table, or the range runs past its end; a count of 0 gives an empty vector.
  return std::vector<Bytes>(table.begin() + 1, table.begin() + 1 + count);
}

class DirectoryReadingTest : public testing::DiskFixture {
 protected:
  // Each call starts from a default state, so no directory, count or selection of an earlier
  // reading can leak in. Tests about a second reading therefore call readDirectory on a state they
  // keep.
  FileDialogState readPath(const Bytes& pathText) {
    FileDialogState state;
    state.pathText = pathText;
    readDirectory(state);
    return state;
  }
};

TEST_F(DirectoryReadingTest, SortsByByteValueWithTheParentAmongTheNames) {
  makeDir("WORK/ZED");
  makeDir("WORK/ALPHA");
  makeDir("WORK/$SYS");
  makeDir("WORK/.hidden");
  writeFile("WORK/b.txt");
  writeFile("WORK/A.TXT");
  writeFile("WORK/c.dat");
  writeFile("WORK/.secret");
  FileDialogState state;
  state.pathText = "C:\\WORK\\*.*";
  state.fileWindow = {30, 53, 40, 12};
  // Top and bottom start at places that a fresh reading must not keep; the last two numbers are
  // the selection and the saved selection. After the reading this window is {1, 8, 0, 3}: back at
  // the top, nothing selected, the saved 3 untouched.
  state.dirWindow = {5, 12, 6, 3};
  readDirectory(state);
  EXPECT_EQ(state.directory, "C:\\WORK\\");
  EXPECT_EQ(namesOf(state.dirNames, state.dirCount),
            (std::vector<Bytes>{"$SYS", "..", "ALPHA", "ZED"}));
  EXPECT_EQ(namesOf(state.fileNames, state.fileCount),
            (std::vector<Bytes>{"A.TXT", "B.TXT", "C.DAT"}));
  // Both windows start at the top; the saved selections are the caller's.
  EXPECT_EQ(state.dirWindow.top, 1);
  EXPECT_EQ(state.dirWindow.bottom, 8);
  EXPECT_EQ(state.dirWindow.selected, 0);
  EXPECT_EQ(state.dirWindow.savedSelected, 3);
  EXPECT_EQ(state.fileWindow.top, 1);
  EXPECT_EQ(state.fileWindow.bottom, 24);
  EXPECT_EQ(state.fileWindow.savedSelected, 12);
  EXPECT_TRUE(state.diskErrors.empty());
}

TEST_F(DirectoryReadingTest, EntriesComeInTheOrderOfTheirHostNames) {
  // Byte order, as ls lists them with LC_COLLATE=C: capitals first, case
  // twins apart, ".." among the names. The aliases (B.TXT, LONGR~xx.TXT,
  // ZED) would give another order.
  const std::vector<Bytes> files = {"A.txt", "Long Report 1.txt", "Long Report 2.txt", "REPORT.TXT",
                                    "b.txt", "report.txt"};
  const std::vector<Bytes> dirs = {"$sys", "..", "Alpha Dir", "Zed", "beta"};
  // The files are made in reverse of the expected order, so a listing in order of creation would
  // fail.
  for (auto name = files.rbegin(); name != files.rend(); ++name) writeFile("WORK/" + *name);
  for (const Bytes& name : dirs) {
    if (name != "..") makeDir("WORK/" + name);
  }
  // The patterns *.TXT and C:*.TXT below name no directory and are resolved against this one.
  setCurrent("WORK");
  const auto aliasOf = [&](const Bytes& name) {
    return name == ".." ? name : aliasOfHostEntry(hostPath("WORK"), name);
  };
  std::vector<Bytes> fileAliases, dirAliases;
  for (const Bytes& name : files) fileAliases.push_back(aliasOf(name));
  for (const Bytes& name : dirs) dirAliases.push_back(aliasOf(name));

  const FileDialogState state = readPath("C:\\WORK\\*.*");
  // Host names and aliases are parallel tables: the same index in both must name the same entry,
  // which is why both are compared with lists built in one order.
  EXPECT_EQ(namesOf(state.dirHostNames, state.dirCount), dirs);
  EXPECT_EQ(namesOf(state.dirNames, state.dirCount), dirAliases);
  // However the pattern names the directory.
  for (const Bytes pattern : {"C:\\WORK\\*.*", "C:\\WORK\\", "*.TXT", "C:*.TXT"}) {
    // The files end in txt in one letter case or the other, so *.TXT has to pick the same six as
    // *.* does; report.txt and REPORT.TXT stay separate entries.
    const FileDialogState read = readPath(pattern);
    EXPECT_EQ(namesOf(read.fileHostNames, read.fileCount), files) << pattern;
    EXPECT_EQ(namesOf(read.fileNames, read.fileCount), fileAliases) << pattern;
  }
}

TEST_F(DirectoryReadingTest, EmptyListsHoldOneEmptyEntryAndOnlyTheRootLacksTheParent) {
  makeDir("EMPTY");
  makeDir("TOP/ONE");
  writeFile("TOP/ONE/X.TXT");
  writeFile("NODIRS/N.DAT");
  struct Case {
    const char* pathText;
    std::vector<Bytes> dirs, files;
  };
  const Case cases[] = {
      {"C:\\EMPTY\\*.*", {".."}, {""}},
      {"C:\\TOP\\", {"..", "ONE"}, {""}},
      {"C:\\TOP\\ONE\\*.DAT", {".."}, {""}},
      {"C:\\TOP\\ONE\\*.TXT", {".."}, {"X.TXT"}},
      {"C:\\NODIRS\\", {".."}, {"N.DAT"}},
      // A drive without a disk, a missing directory: nothing, and no error.
      {"A:\\", {""}, {""}},
      {"C:\\MISSING\\*.*", {".."}, {""}},
  };
  for (const Case& c : cases) {
    const FileDialogState state = readPath(c.pathText);
    EXPECT_EQ(namesOf(state.dirNames, state.dirCount), c.dirs) << c.pathText;
    EXPECT_EQ(namesOf(state.fileNames, state.fileCount), c.files) << c.pathText;
    EXPECT_TRUE(state.diskErrors.empty()) << c.pathText;
  }
}

TEST_F(DirectoryReadingTest, RootListsItsDirectoriesWithoutParent) {
  writeFile("AAA.TXT");  // the first name is a file: the directories still follow
  makeDir("BBB");
  makeDir("CCC");
  const FileDialogState withDirs = readPath("C:\\*.*");
  EXPECT_EQ(namesOf(withDirs.dirNames, withDirs.dirCount), (std::vector<Bytes>{"BBB", "CCC"}));
  EXPECT_EQ(namesOf(withDirs.fileNames, withDirs.fileCount), (std::vector<Bytes>{"AAA.TXT"}));
}

// AAA.TXT must not count as a directory. With no parent to offer either, the list falls back to
// its single empty entry.
TEST_F(DirectoryReadingTest, RootWithoutDirectoriesHasOneEmptyEntry) {
  writeFile("AAA.TXT");
  const FileDialogState state = readPath("C:\\");
  EXPECT_EQ(namesOf(state.dirNames, state.dirCount), (std::vector<Bytes>{""}));
}

TEST_F(DirectoryReadingTest, ReadingStopsAtTheSizesOfTheTables) {
  // Adding 1000 gives the numbers four digits throughout, so byte order and numeric order agree;
  // D10 would otherwise sort before D2. The 120 directories exceed the table of 100, as the 1010
  // files exceed that of 999.
  for (int i = 0; i < 120; ++i) makeDir("MANY/D" + std::to_string(1000 + i));
  for (int i = 0; i < 1010; ++i) writeFile("MANY/F" + std::to_string(1000 + i) + ".TXT");
  // First by alias, last by host name.
  makeDir("MANY/adir");
  // A small a sorts after the capitals D and F, so both extra names fall beyond the limits.
  // Sorting by alias before cutting would bring them to the front and fail the checks of the first
  // entries below.
  writeFile("MANY/a.txt");
  FileDialogState state = readPath("C:\\MANY\\*.*");
  // The parent takes one of the 100 places, so entry k from 2 on is D followed by 998 + k: entry 2
  // is D1000 and entry 100 is D1098.
  ASSERT_EQ(state.dirCount, 100);
  // 99 names and the parent: the first 99 by host name.
  EXPECT_EQ(state.dirNames[1], "..");
  EXPECT_EQ(state.dirNames[2], "D1000");
  EXPECT_EQ(state.dirNames[100], "D1098");
  // No parent stands among the files, so entry k is F followed by 999 + k, and entry 999 is
  // F1998.TXT. F1999 to F2009 are left out.
  ASSERT_EQ(state.fileCount, 999);
  EXPECT_EQ(state.fileNames[1], "F1000.TXT");
  EXPECT_EQ(state.fileNames[999], "F1998.TXT");

  // At the root all 100 entries are names.
  for (int i = 0; i < 120; ++i) makeDir("R" + std::to_string(1000 + i));
  state = readPath("C:\\");
  // MANY sorts before the R names and takes entry 1, so 99 of the 120 fit: R1000 at entry 2 up to
  // R1098 at entry 100.
  EXPECT_EQ(state.dirCount, 100);
  EXPECT_EQ(state.dirNames[1], "MANY");
  EXPECT_EQ(state.dirNames[100], "R1098");
}

TEST_F(DirectoryReadingTest, AnotherReadingClearsTheEntriesOfThePrevious) {
  for (const char* name : {"A", "B", "C", "D"}) makeDir(std::string("BIG/") + name);
  for (const char* name : {"1.TXT", "2.TXT", "3.TXT"}) writeFile(std::string("BIG/") + name);
  writeFile("SMALL/9.TXT");
  FileDialogState state = readPath("C:\\BIG\\*.*");
  ASSERT_EQ(state.dirCount, 5);
  state.pathText = "C:\\SMALL\\*.*";
  readDirectory(state);
  EXPECT_EQ(state.dirCount, 1);
  EXPECT_EQ(state.fileCount, 1);
  for (int k = 2; k <= 5; ++k) EXPECT_EQ(state.dirNames[k], "") << k;
  for (int k = 2; k <= 3; ++k) EXPECT_EQ(state.fileNames[k], "") << k;
}

TEST_F(DirectoryReadingTest, APatternWithoutBackslashKeepsTheDirectoryPart) {
  makeDir("LISTED/INNER");
  writeFile("LISTED/L.TXT");
  writeFile("HERE/H.TXT");
  writeFile("HERE/H.DAT");
  setCurrent("HERE");
  FileDialogState state;
  // This stands for the directory of an earlier reading. The pattern *.TXT has no backslash, so
  // the directory list comes from here while the files come from HERE, where H.DAT fails the
  // pattern. L.TXT must not appear.
  state.directory = "C:\\LISTED\\";
  state.pathText = "*.TXT";
  readDirectory(state);
  EXPECT_EQ(state.directory, "C:\\LISTED\\");
  EXPECT_EQ(namesOf(state.dirNames, state.dirCount), (std::vector<Bytes>{"..", "INNER"}));
  // The files come from the DOS current directory.
  EXPECT_EQ(namesOf(state.fileNames, state.fileCount), (std::vector<Bytes>{"H.TXT"}));
}

TEST_F(DirectoryReadingTest, AFailedAttributeQueryIsNotedAndTheReadingGoesOn) {
  makeDir("WORK/AAA");
  makeDir("WORK/BBB");
  writeFile("WORK/F.TXT");
  // The first name's entry cannot be read.
  testing::diskHooks().failingStatPath = hostPath("WORK/AAA");
  const FileDialogState state = readPath("C:\\WORK\\*.*");
  // One failed query leaves one error code. AAA drops out of the directory list and does not turn
  // up among the files either, and the names after it are read as usual.
  EXPECT_EQ(state.diskErrors, (std::vector<int>{kFileNotFound}));
  // The failed query gives no attribute: its name is not taken for a directory.
  EXPECT_EQ(namesOf(state.dirNames, state.dirCount), (std::vector<Bytes>{"..", "BBB"}));
  EXPECT_EQ(namesOf(state.fileNames, state.fileCount), (std::vector<Bytes>{"F.TXT"}));
}

TEST(EnterDirectory, GoesToTheSubdirectoryOrTheParent) {
  struct Case {
    const char* directory;
    const char* entry;
    const char* pathText;
  };
  const Case cases[] = {
      {"C:\\DOS\\SUB\\", "..", "C:\\DOS\\"},
      {"C:\\DOS\\", "..", "C:\\"},
      {"C:\\DOS\\\\", "..", "C:\\"},
      {"C:\\DOS\\", "SUB", "C:\\DOS\\SUB\\"},
      {"C:\\", "DOS", "C:\\DOS\\"},
      // Typed dot parts: the parent is one more "..", never a cut back down.
      {"..\\..\\", "..", "..\\..\\..\\"},
      {"C:\\A\\B\\..\\", "..", "C:\\A\\B\\..\\..\\"},
      {"C:\\A\\.\\", "..", "C:\\A\\.\\..\\"},
      {"C:..\\", "..", "C:..\\..\\"},
      // A root with a doubled backslash stays the root.
      {"C:\\\\", "..", "C:\\"},
  };
  for (const Case& c : cases) {
    FileDialogState state;
    state.directory = c.directory;
    // The entry sits at index 2 and index 1 stays empty, so the test also shows that the selected
    // index is the one used.
    state.dirNames[2] = c.entry;
    state.dirCount = 2;
    state.dirWindow.selected = 2;
    EXPECT_TRUE(enterDirectory(state)) << c.directory << c.entry;
    EXPECT_EQ(state.pathText, c.pathText) << c.directory << c.entry;
  }
}

TEST_F(DirectoryReadingTest, TheParentOfARelativeDirectoryIsTheCurrentOne) {
  makeDir("WORK/SUB");
  setCurrent("WORK");
  FileDialogState state = readPath("SUB\\*.*");
  ASSERT_EQ(namesOf(state.dirNames, state.dirCount), (std::vector<Bytes>{".."}));
  state.dirWindow.selected = 1;
  EXPECT_TRUE(enterDirectory(state));
  EXPECT_EQ(state.pathText, "C:\\WORK\\");
  readDirectory(state);
  EXPECT_EQ(namesOf(state.dirNames, state.dirCount), (std::vector<Bytes>{"..", "SUB"}));
}

TEST(EnterDirectory, AnEmptyEntryLeadsNowhere) {
  FileDialogState state;
  state.directory = "C:\\";
  state.pathText = "C:\\A.TXT";
  state.dirCount = 1;
  // Entry 1 is the empty string of a default state, selected as in a list without directories. The
  // result is false and pathText keeps its old value.
  state.dirWindow.selected = 1;
  EXPECT_FALSE(enterDirectory(state));
  EXPECT_EQ(state.pathText, "C:\\A.TXT");
}

// One key press on one window: the state before it, and the selection and top wanted after it. The
// bottom is not listed because both tests derive it from the top, 23 or 7 further on.
struct MoveCase {
  KeyCode key;
  int count, selected, top;
  int wantSelected, wantTop;
};

TEST(MoveFileSelection, EveryKeyMovesSelectionAndWindowAsTheTableSays) {
  // A window shows 24 entries, so its last top is count - 23: for 30 entries that is 7, where End
  // and the first Right below stop. Right from 20 with top 1 gives 28, outside 1 to 24, so the top
  // would move by 8 to 9 and is held at 7. When a jump would leave the list the selection stays
  // and the window alone moves: at 95 of 100, Right keeps 95 and takes the top from 73 to 77.
  const MoveCase cases[] = {
      // Home and End; the window moves only in a list of a window or more.
      {kKeyHome, 30, 20, 7, 1, 1},
      {kKeyHome, 10, 5, 1, 1, 1},
      {kKeyEnd, 30, 5, 1, 30, 7},
      {kKeyEnd, 24, 5, 1, 24, 1},
      {kKeyEnd, 10, 5, 1, 10, 1},
      // Up and Down by one, scrolling by one at the edges.
      {kKeyUp, 30, 1, 1, 1, 1},
      {kKeyUp, 30, 8, 8, 7, 7},
      {kKeyUp, 30, 9, 1, 8, 1},
      {kKeyDown, 30, 24, 1, 25, 2},
      {kKeyDown, 30, 30, 7, 30, 7},
      {kKeyDown, 10, 3, 1, 4, 1},
      // Left and Right by a column of eight.
      {kKeyRight, 30, 20, 1, 28, 7},  // the window stops at the end
      {kKeyRight, 100, 95, 73, 95, 77},
      {kKeyRight, 100, 20, 1, 28, 9},
      {kKeyRight, 100, 5, 1, 13, 1},
      {kKeyRight, 10, 5, 1, 5, 1},
      {kKeyLeft, 100, 20, 17, 12, 9},
      {kKeyLeft, 100, 12, 5, 4, 1},  // t - 8 is not above 0: back to the top
      {kKeyLeft, 100, 5, 9, 5, 1},
      {kKeyLeft, 100, 30, 9, 22, 9},
      {kKeyLeft, 10, 5, 1, 5, 1},
      // PgUp and PgDn by a window of 24.
      {kKeyPageUp, 100, 60, 50, 36, 26},
      {kKeyPageUp, 100, 40, 20, 16, 1},
      {kKeyPageUp, 100, 20, 10, 20, 1},
      {kKeyPageUp, 10, 5, 1, 5, 1},
      {kKeyPageDown, 100, 5, 1, 29, 25},
      {kKeyPageDown, 100, 60, 60, 84, 77},
      {kKeyPageDown, 100, 80, 70, 80, 77},
      {kKeyPageDown, 10, 5, 1, 5, 1},
      {kKeyPageDown, 24, 5, 1, 5, 1},
      // Other keys change nothing.
      {kKeyEnter, 30, 5, 1, 5, 1},
  };
  for (const MoveCase& c : cases) {
    FileDialogState state;
    state.fileCount = c.count;
    // The bottom is 23 below the top even in a list shorter than the window: with 10 entries and
    // top 1 it is still 24.
    state.fileWindow = {c.top, c.top + 23, c.selected, 0};
    moveFileSelection(state, c.key);
    const std::string label = "key " + std::to_string(c.key) + " n " + std::to_string(c.count) +
                              " s " + std::to_string(c.selected);
    EXPECT_EQ(state.fileWindow.selected, c.wantSelected) << label;
    EXPECT_EQ(state.fileWindow.top, c.wantTop) << label;
    EXPECT_EQ(state.fileWindow.bottom, c.wantTop + 23) << label;
  }
}

// The directory window has 8 rows, so its last top is count - 7: End in a list of 12 selects 12
// with top 5. PgUp, Left and Right have the same values before and after because this list must
// ignore them.
TEST(MoveDirSelection, HomeUpEndAndDownOnly) {
  const MoveCase cases[] = {
      {kKeyHome, 12, 10, 5, 1, 1},  {kKeyHome, 5, 4, 1, 1, 1},  {kKeyEnd, 12, 2, 1, 12, 5},
      {kKeyEnd, 8, 2, 1, 8, 1},     {kKeyEnd, 5, 2, 1, 5, 1},   {kKeyUp, 12, 5, 5, 4, 4},
      {kKeyUp, 12, 1, 1, 1, 1},     {kKeyDown, 12, 8, 1, 9, 2}, {kKeyDown, 12, 12, 5, 12, 5},
      {kKeyPageUp, 12, 9, 5, 9, 5}, {kKeyLeft, 12, 9, 5, 9, 5}, {kKeyRight, 12, 9, 5, 9, 5},
  };
  for (const MoveCase& c : cases) {
    FileDialogState state;
    state.dirCount = c.count;
    state.dirWindow = {c.top, c.top + 7, c.selected, 0};
    moveDirSelection(state, c.key);
    const std::string label = "key " + std::to_string(c.key) + " n " + std::to_string(c.count) +
                              " s " + std::to_string(c.selected);
    EXPECT_EQ(state.dirWindow.selected, c.wantSelected) << label;
    EXPECT_EQ(state.dirWindow.top, c.wantTop) << label;
    EXPECT_EQ(state.dirWindow.bottom, c.wantTop + 7) << label;
  }
}

class ListDrawingTest : public ::testing::Test {
 protected:
  // Drawing writes to the shared console, so each test starts with a fresh machine.
  void SetUp() override { testing::freshMachine(); }

  void fillFiles(int count) {
    // Names past count are not cleared. A smaller second call leaves the names of the longer list
    // behind, and a test that needs them gone clears them itself.
    for (int k = 1; k <= count; ++k) state.fileNames[k] = "F" + std::to_string(k) + ".TXT";
    state.fileCount = count;
  }

  FileDialogState state;
  // Attribute bytes hold the background in the high half and the text colour in the low half: 0x70
  // is black on light grey for plain entries, 0x0E yellow on black for the highlighted one.
  const ListColours colours = listColours(0x70, 0x0E, 0x4F);
};

TEST_F(ListDrawingTest, FileListInThreeBlocksWithTheHighlightTakenAsName) {
  fillFiles(30);
  // Entries 7 to 30 fill three blocks of eight rows, 14 columns each, from row 9 and column 12.
  // Entry 30 is slot 23: 23 / 8 = 2 gives the third block at column 40, and the remainder 7 gives
  // row 16.
  state.fileWindow = {7, 30, 10, 0};
  drawFileList(state, colours);
  // Entry 10 is slot 3: first block, fourth row.
  EXPECT_EQ(rowText(12, 12, 25), " F10.TXT      ");
  EXPECT_EQ(attributeAt(12, 12), 0x0E);
  EXPECT_EQ(attributeAt(12, 25), 0x0E);
  EXPECT_EQ(attributeAt(12, 26), 0x70);
  // Drawing has a side effect: the highlighted name becomes nameText, from which composePathText
  // builds the path.
  EXPECT_EQ(state.nameText, "F10.TXT");
  EXPECT_EQ(rowText(9, 12, 53),
            " F7.TXT       "
            " F15.TXT      "
            " F23.TXT      ");
  // Slots past the count are blanks.
  EXPECT_EQ(rowText(16, 40, 53), " F30.TXT      ");
  fillFiles(20);
  for (int k = 21; k <= 30; ++k) state.fileNames[k].clear();
  drawFileList(state, colours);
  EXPECT_EQ(rowText(16, 40, 53), Bytes(14, ' '));
}

TEST_F(ListDrawingTest, PositionIndicatorShowsTheCurrentEntryOfTheCount) {
  struct Case {
    int count, selected, saved;
    Bytes shown;
  };
  // Without a selection the saved one is shown, and without either the indicator falls back to 1,
  // as the second and third cases show. The text is padded to 12 columns, which 999 of 999 fills
  // with one blank at either end.
  const Case cases[] = {
      {37, 5, 0, " 5 of 37    "},
      {37, 0, 12, " 12 of 37   "},
      {37, 0, 0, " 1 of 37    "},
      {999, 999, 0, " 999 of 999 "},
  };
  for (const Case& c : cases) {
    fillFiles(c.count);
    state.fileWindow = {1, 24, c.selected, c.saved};
    drawFileList(state, colours);
    EXPECT_EQ(rowText(17, 13, 26), "\xB4" + c.shown + "\xC3") << c.count;
    EXPECT_EQ(attributeAt(17, 14), 0x7F) << c.count;  // bright white on grey
    EXPECT_EQ(attributeAt(17, 13), 0x70) << c.count;
  }
}

TEST_F(ListDrawingTest, FileBarThumbFollowsTheSelectionInTheWholeList) {
  struct Case {
    int count, selected, thumbColumn;
  };
  const Case cases[] = {
      {100, 1, 30}, {100, 50, 41}, {100, 100, 51}, {5, 3, 32}, {999, 999, 51}, {30, 30, 51},
  };
  for (const Case& c : cases) {
    fillFiles(c.count);
    // The window stays at 1 to 24 while the selection runs as far as 999, so a thumb computed from
    // the window's top would fail.
    state.fileWindow = {1, 24, c.selected, 0};
    drawFileList(state, colours);
    Bytes expected(24, '\xB0');
    expected.front() = 27;
    expected.back() = 26;
    // The bar starts at column 29, so subtracting 29 turns a screen column into an index: column
    // 41 is index 12. Indexes 0 and 23 hold the arrows, which leaves columns 30 to 51 for the
    // thumb.
    expected[static_cast<std::size_t>(c.thumbColumn - 29)] = '\xDB';
    EXPECT_EQ(rowText(17, 29, 52), expected) << c.count << " " << c.selected;
    EXPECT_EQ(attributeAt(17, 40), 0x70);
  }
}

TEST_F(ListDrawingTest, EmptyListHighlightsItsEmptyEntry) {
  state.fileCount = 1;
  // This old pattern must give way to the empty name of the highlighted entry, or a path composed
  // next would still end in it.
  state.nameText = "*.*";
  state.fileWindow = {1, 24, 1, 0};
  drawFileList(state, colours);
  EXPECT_EQ(state.nameText, "");
  EXPECT_EQ(rowText(17, 13, 26), "\xB4 1 of 1     \xC3");
}

TEST_F(ListDrawingTest, DirectoryListCutsLongNamesAndPlacesTheThumb) {
  state.dirNames[1] = "..";
  state.dirNames[2] = "LONGNAME.EXT";
  state.dirNames[3] = "SUB";
  state.dirCount = 3;
  state.dirWindow = {1, 8, 2, 0};
  drawDirList(state, colours);
  EXPECT_EQ(rowText(9, 59, 68), " ..       ");
  // An entry has ten columns, a blank and nine characters, so LONGNAME.EXT is cut after its point.
  EXPECT_EQ(rowText(10, 59, 68), " LONGNAME.");
  EXPECT_EQ(attributeAt(10, 59), 0x0E);
  EXPECT_EQ(attributeAt(9, 59), 0x70);
  EXPECT_EQ(rowText(12, 59, 68), Bytes(10, ' '));
  // Fewer than six entries: the thumb sits just above the down arrow.
  Bytes bar;
  for (int row = 9; row <= 16; ++row) bar += static_cast<char>(charAt(row, 69));
  EXPECT_EQ(bar, "\x18\xB0\xB0\xB0\xB0\xB0\xDB\x19");

  struct Case {
    int count, selected, saved, thumbRow;
  };
  for (const Case c : {Case{12, 7, 0, 12}, Case{12, 0, 12, 15}, Case{12, 0, 0, 10},
                       Case{100, 100, 0, 15}, Case{6, 1, 0, 10}}) {
    // Just the count is raised; names past entry 3 stay empty, as the loop looks at the bar alone.
    // Without a selection the thumb follows the saved one, so 12 of 12 puts it in row 15, and with
    // neither it stands at the top, in row 10.
    state.dirCount = c.count;
    state.dirWindow = {1, 8, c.selected, c.saved};
    drawDirList(state, colours);
    for (int row = 10; row <= 15; ++row) {
      EXPECT_EQ(charAt(row, 69), row == c.thumbRow ? 0xDB : 0xB0) << c.count << " row " << row;
    }
  }
}

TEST(ComposePathText, PadsShortTextsAndFoldsToUpperCase) {
  FileDialogState state;
  state.directory = "c:\\dos\\";
  state.nameText = "\x84x.txt";  // ä
  composePathText(state);
  // The path has 13 characters, and 35 blanks fill it to 48, the width of the dialog's field.
  // Folding goes beyond ASCII: ä is 0x84 in the screen's code page and becomes Ä, 0x8E.
  EXPECT_EQ(state.pathText, "C:\\DOS\\\x8EX.TXT" + Bytes(35, ' '));
  // A longer text is kept whole.
  state.directory = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\";
  state.nameText = "LONGNAME.TXT";
  composePathText(state);
  // The directory alone has 48 characters and the name brings it to 60, so nothing is padded, and
  // a cut at 48 would lose the name.
  EXPECT_EQ(state.pathText, state.directory + state.nameText);
}

}  // namespace
}  // namespace swaptex
