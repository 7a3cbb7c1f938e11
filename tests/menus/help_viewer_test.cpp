/*
 * Drives viewHelpFile through a scripted machine and checks the screen cells, the processed text
 * and the bell count it leaves. A test writes a help file on the fixture's disk, queues keys or
 * mouse actions, then runs the viewer. If the script holds something that closes the window, the
 * call returns and the restored screen can be compared; if not, the viewer runs out of input,
 * ScriptExhausted ends the call and the open window stays on screen to be read. Table tests
 * rebuild disk, machine and screen before each case. Two plain tests at the end cover path
 * splitting and the shipped help files.
 */
#include "menus/help_viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mouse/mouse.h"
#include "platform/disk/disk.h"
#include "platform/keyboard.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"
#include "tests/support/machine.h"
#include "ui/text.h"

namespace swaptex {
namespace {

using testing::rowText;
using testing::screenBytes;

// The frame takes columns 16 and 64 and a blank column lies inside each side, so text runs from
// column 18 to 62: 64 - 16 - 3 = 45 columns. Rows 8 to 17 give ten lines of text. The literal
// coordinates in the tests below depend on these four values.
constexpr int kTop = 7, kLeft = 16, kBottom = 18, kRight = 64;
constexpr int kWindowAttr = 0x1F;
constexpr int kTextColour = 14;

// "line 01" to "line NN", CR LF between them.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += "\r\n";
    text += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i);
  }
  return text;
}

// Expected rows are filled to the full text width so that a comparison also catches characters
// left over from an earlier paint. A text longer than the width would be cut by resize.
Bytes padded(const Bytes& text, std::size_t width = 45) {
  Bytes line = text;
  line.resize(width, ' ');
  return line;
}

class HelpViewerTest : public testing::DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    // The machine must be fresh before mouseReset runs, and the screen is painted last, with a
    // different letter on each row, so that a row restored in the wrong place would show up in a
    // comparison.
    machine = &testing::freshMachine();
    mouseReset();
    testing::paintScreen([](int row, int) { return 'a' + row; }, [](int, int) { return 0x12; });
  }

  // Gives each case of a table a new disk, machine and screen inside one test. Files and scripted
  // input belong after this call, because SetUp assigns machine again.
  void restart() {
    TearDown();
    SetUp();
  }

  // Shows C:\OPEN.HLP in the help window; returns the processed text.
  Bytes view(int mousePresent = -1, int bottom = kBottom, int right = kRight) {
    Bytes text = "C:\\OPEN.HLP";
    viewHelpFile(text, mousePresent, kTextColour, kTop, kLeft, bottom, right, kWindowAttr, 1, 1);
    return text;
  }

  // Shows the file until the script is used up, leaving the window open.
  void viewUntilWaiting(int mousePresent = -1, int bottom = kBottom, int right = kRight) {
    // The exception leaves viewHelpFile before it closes the window, which is what lets a test
    // read the window. The processed text is lost this way; tests that need it queue an Esc and
    // call view().
    EXPECT_THROW(view(mousePresent, bottom, right), ScriptExhausted);
  }

  ScriptedBackend* machine = nullptr;
};

TEST_F(HelpViewerTest, TheHelpWindowWithItsTitleButtonsAndTextArea) {
  writeFile("OPEN.HLP", numberedLines(3));
  viewUntilWaiting();
  // Inner width 47: 17 lines, the title between its marks, 18 lines.
  EXPECT_EQ(rowText(7, 16, 16), "\xDA");
  EXPECT_EQ(rowText(7, 17, 19), "[\xFE]");
  EXPECT_EQ(rowText(7, 20, 33), Bytes(14, '\xC4'));
  EXPECT_EQ(rowText(7, 34, 45), "\xB4 OPEN.HLP \xC3");
  EXPECT_EQ(rowText(7, 46, 64), Bytes(18, '\xC4') + "\xBF");
  EXPECT_EQ(rowText(18, 53, 64), "\xC4[\x11 \x1E \x1F \x10]\xC4\xD9");
  EXPECT_EQ(attributeAt(18, 54), kWindowAttr);
  EXPECT_EQ(attributeAt(7, 18), kWindowAttr);
  // Ten rows of 45 columns, from column 18.
  EXPECT_EQ(rowText(8, 17, 63), " " + padded("line 01") + " ");
  EXPECT_EQ(rowText(10, 18, 62), padded("line 03"));
  for (int row = 11; row <= 17; ++row) EXPECT_EQ(rowText(row, 17, 63), Bytes(47, ' ')) << row;
  // Text keeps the window's background and takes the text colour: 0x1F gives background 0x10, and
  // with colour 14 (0x0E) that makes 0x1E. Cell (17, 62) is the last of the text area, so blank
  // cells are coloured too.
  EXPECT_EQ(attributeAt(8, 18), 0x1E);
  EXPECT_EQ(attributeAt(17, 62), 0x1E);
  EXPECT_EQ(attributeAt(19, 18), 8);  // shadow
}

TEST_F(HelpViewerTest, WithoutAMouseThereAreNoButtons) {
  machine->mouse = false;
  // SetUp's mouseReset ran before the mouse was taken away, so it is repeated here.
  mouseReset();
  writeFile("OPEN.HLP", numberedLines(3));
  viewUntilWaiting(0);
  EXPECT_EQ(rowText(7, 16, 20), "\xDA\xC4\xC4\xC4\xC4");
  EXPECT_EQ(rowText(18, 53, 64), Bytes(11, '\xC4') + "\xD9");
}

TEST_F(HelpViewerTest, ATitleWithoutRoomIsLeftOut) {
  writeFile("OPEN.HLP", "x");
  // Text width 15 leaves room for the 8 characters; 14 does not.
  viewUntilWaiting(-1, kBottom, 34);
  EXPECT_NE(rowText(7, 16, 34).find("OPEN.HLP"), Bytes::npos);
  restart();
  writeFile("OPEN.HLP", "x");
  viewUntilWaiting(-1, kBottom, 33);
  // With the right edge at 33, columns 20 to 32 reach from the close button to the cell before the
  // corner, so the title's marks must be missing along with the name.
  EXPECT_EQ(rowText(7, 20, 32), Bytes(13, '\xC4'));
}

TEST_F(HelpViewerTest, ClosingPutsTheScreenBack) {
  writeFile("OPEN.HLP", numberedLines(30));
  const Bytes before = screenBytes();
  // End and Right make the viewer repaint before Esc closes it, so the restore is tested after
  // scrolling and not just after opening.
  machine->key(kKeyEnd).key(kKeyRight).key(kKeyEsc);
  view();
  EXPECT_EQ(screenBytes(), before);
  EXPECT_TRUE(machine->scriptFinished());
}

TEST_F(HelpViewerTest, ScrollingKeys) {
  struct Case {
    const char* what;
    int lines;
    std::vector<KeyCode> keys;
    Bytes topRow, ninthRow, lastRow;
  };
  const Case cases[] = {
      {"3 lines: Down, nothing below", 3, {kKeyDown}, "line 01", "", ""},
      {"3 lines: Page Down", 3, {kKeyPageDown}, "line 03", "", ""},
      {"3 lines: End", 3, {kKeyEnd}, "line 01", "", ""},
      {"30 lines: End", 30, {kKeyEnd}, "line 22", "line 30", ""},
      {"30 lines: Down", 30, {kKeyDown}, "line 02", "line 10", "line 11"},
      {"30 lines: Down to the end", 30, std::vector<KeyCode>(25, kKeyDown), "line 21", "line 29",
       "line 30"},
      {"30 lines: Page Down", 30, {kKeyPageDown}, "line 10", "line 18", "line 19"},
      {"30 lines: Page Down thrice",
       30,
       {kKeyPageDown, kKeyPageDown, kKeyPageDown},
       "line 28",
       "",
       ""},
      {"30 lines: Page Down, Page Up",
       30,
       {kKeyPageDown, kKeyPageUp},
       "line 01",
       "line 09",
       "line 10"},
      {"30 lines: End, Up", 30, {kKeyEnd, kKeyUp}, "line 21", "line 29", "line 30"},
      {"30 lines: Up at the top", 30, {kKeyUp}, "line 01", "line 09", "line 10"},
      {"Right thrice", 30, {kKeyDown, kKeyRight, kKeyRight, kKeyRight}, "e 02", "e 10", "e 11"},
      {"Right thrice, Home",
       30,
       {kKeyDown, kKeyRight, kKeyRight, kKeyRight, kKeyHome},
       "line 02",
       "line 10",
       "line 11"},
      {"Right thrice, Home twice",
       30,
       {kKeyDown, kKeyRight, kKeyRight, kKeyRight, kKeyHome, kKeyHome},
       "line 01",
       "line 09",
       "line 10"},
      {"Left stops at 0", 30, {kKeyRight, kKeyLeft, kKeyLeft}, "line 01", "line 09", "line 10"},
  };
  for (const Case& c : cases) {
    restart();
    writeFile("OPEN.HLP", numberedLines(c.lines));
    for (const KeyCode key : c.keys) machine->key(key);
    viewUntilWaiting();
    // Screen rows 8, 16 and 17 are the first, ninth and tenth rows of text.
    EXPECT_EQ(rowText(8, 18, 62), padded(c.topRow)) << c.what;
    EXPECT_EQ(rowText(16, 18, 62), padded(c.ninthRow)) << c.what;
    EXPECT_EQ(rowText(17, 18, 62), padded(c.lastRow)) << c.what;
    // A key that has nowhere to scroll stays silent; the bell is for keys the viewer does not
    // know.
    EXPECT_EQ(machine->bells, 0) << c.what;
  }
}

TEST_F(HelpViewerTest, OtherKeysBeep) {
  writeFile("OPEN.HLP", numberedLines(3));
  machine->key(kKeyEnter).key('a').key(kKeyF1).key(kKeyEsc);
  view();
  EXPECT_EQ(machine->bells, 3);
}

TEST_F(HelpViewerTest, TheTextBufferRules) {
  struct Case {
    const char* what;
    std::string contents;
    Bytes processed;
  };
  // The viewer changes the caller's buffer in place and ends it with one blank, which comes on top
  // of the limit: 32010 bytes in give 32001 out. Only whole CR LF pairs are stripped from the end,
  // so in "x\r\n\r" the final CR shields the pair before it.
  const Case cases[] = {
      {"a tab becomes one blank", "a\tb\r\nc", "a b\r\nc "},
      {"trailing CR LF pairs go", "one\r\ntwo\r\n\r\n\r\n", "one\r\ntwo "},
      {"an empty file", "", " "},
      {"only line ends", "\r\n\r\n", " "},
      {"a lone CR at the end stays", "x\r\n\r", "x\r\n\r "},
      {"leading line ends stay", "\r\n\r\nx", "\r\n\r\nx "},
      {"32000 bytes at most", std::string(32010, 'a'), std::string(32000, 'a') + " "},
  };
  for (const Case& c : cases) {
    restart();
    writeFile("OPEN.HLP", c.contents);
    machine->key(kKeyEsc);
    EXPECT_EQ(view(), c.processed) << c.what;
  }
}

TEST_F(HelpViewerTest, WhatTheBufferRulesShow) {
  struct Case {
    const char* what;
    std::string contents;
    std::vector<KeyCode> keys;
    std::vector<Bytes> rows;  // from row 8
  };
  // In the three-line file Page Down stops with "third" on top, since fewer than nine lines
  // follow. One Up then shows "second" and another the empty first line, which counts as a line
  // like the others.
  const Case cases[] = {
      {"a tab", "a\tb", {}, {"a b", ""}},
      {"trailing line ends make no rows", "one\r\ntwo\r\n\r\n\r\n", {kKeyEnd}, {"one", "two", ""}},
      {"an empty file", "", {}, {"", ""}},
      {"Up onto an empty first line",
       "\r\nsecond\r\nthird",
       {kKeyPageDown, kKeyUp, kKeyUp},
       {"", "second", "third", ""}},
      {"Up from the third line",
       "\r\nsecond\r\nthird",
       {kKeyPageDown, kKeyUp},
       {"second", "third", ""}},
  };
  for (const Case& c : cases) {
    restart();
    writeFile("OPEN.HLP", c.contents);
    for (const KeyCode key : c.keys) machine->key(key);
    viewUntilWaiting();
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(rowText(8 + static_cast<int>(i), 18, 62), padded(c.rows[i])) << c.what << i;
    }
  }
}

TEST_F(HelpViewerTest, TheMouseButtons) {
  struct Case {
    const char* what;
    void (*script)(ScriptedBackend&);
    Bytes topRow;
  };
  const Case cases[] = {
      {"a click on the down arrow is one step", [](ScriptedBackend& m) { m.click(18, 59); },
       "line 02"},
      {"holding the down arrow scrolls to the end",
       [](ScriptedBackend& m) { m.press(18, 59).pause(2).release(); }, "line 21"},
      {"up arrow", [](ScriptedBackend& m) { m.click(18, 59).click(18, 59).click(18, 57); },
       "line 02"},
      {"right arrow", [](ScriptedBackend& m) { m.click(18, 61); }, "ine 01"},
      {"left arrow", [](ScriptedBackend& m) { m.click(18, 61).click(18, 61).click(18, 55); },
       "ine 01"},
      {"a click on the frame between the arrows", [](ScriptedBackend& m) { m.click(18, 58); },
       "line 01"},
      {"the right button", [](ScriptedBackend& m) { m.press(18, 59, 2).release(); }, "line 01"},
  };
  for (const Case& c : cases) {
    restart();
    writeFile("OPEN.HLP", numberedLines(30));
    c.script(*machine);
    viewUntilWaiting();
    EXPECT_EQ(rowText(8, 18, 62), padded(c.topRow)) << c.what;
  }
}

// A notch anywhere over the window, frame included, is one line, as an
// arrow is; at either end nothing more, and elsewhere nothing (no beep).
TEST_F(HelpViewerTest, TheWheelScrollsByALineOverTheWindow) {
  struct Case {
    const char* what;
    void (*script)(ScriptedBackend&);
    Bytes topRow;
  };
  const Case cases[] = {
      {"a notch down", [](ScriptedBackend& m) { m.wheel(12, 30, 1); }, "line 02"},
      {"on the frame's corner", [](ScriptedBackend& m) { m.wheel(kBottom, kRight, 1); }, "line 02"},
      {"down, down, up", [](ScriptedBackend& m) { m.wheel(12, 30, 2).wheel(12, 30, -1); },
       "line 02"},
      {"past the end", [](ScriptedBackend& m) { m.wheel(12, 30, 6); }, "line 03"},
      {"up at the top", [](ScriptedBackend& m) { m.wheel(12, 30, -1); }, "line 01"},
      {"outside the window",
       [](ScriptedBackend& m) { m.wheel(kTop - 1, 30, 1).wheel(12, kRight + 1, 1); }, "line 01"},
  };
  for (const Case& c : cases) {
    restart();
    writeFile("OPEN.HLP", numberedLines(12));  // two lines more than the window shows
    c.script(*machine);
    viewUntilWaiting();
    EXPECT_EQ(rowText(8, 18, 62), padded(c.topRow)) << c.what;
    EXPECT_EQ(machine->bells, 0) << c.what;
  }
}

// A held arrow steps as a held key does: once at once, again after half a
// second, then twenty times a second (each hold ends just after a step).
TEST_F(HelpViewerTest, AHeldArrowStepsAtTheKeysPace) {
  struct Case {
    double hold;
    Bytes topRow;
  };
  const Case cases[] = {{0.03, "line 02"}, {0.52, "line 03"}, {1.02, "line 13"}};
  for (const Case& c : cases) {
    restart();
    writeFile("OPEN.HLP", numberedLines(30));
    machine->press(18, 59).pause(c.hold).release();
    viewUntilWaiting();
    EXPECT_EQ(rowText(8, 18, 62), padded(c.topRow)) << c.hold;
  }
}

TEST_F(HelpViewerTest, ClicksThatCloseAndClicksThatDoNot) {
  struct Case {
    int row, column;
    bool closes;
  };
  // Of the close button only the middle cell, column 18, closes; its brackets at 17 and 19 count
  // as frame.
  const Case cases[] = {
      {7, 18, true},   {20, 5, true},   {1, 1, true},    {19, 30, true},  // the shadow is outside
      {7, 17, false},  {7, 19, false},  {7, 40, false},  {12, 16, false},
      {12, 64, false}, {18, 30, false}, {12, 30, false},
  };
  for (const Case& c : cases) {
    restart();
    writeFile("OPEN.HLP", numberedLines(3));
    const Bytes before = screenBytes();
    // A click that does not close leaves the Esc to do it.
    machine->click(c.row, c.column).key(kKeyEsc);
    view();
    // A click that closes the window leaves the Esc unread in the script, so an unfinished script
    // shows that the click did the closing.
    EXPECT_EQ(machine->scriptFinished(), !c.closes) << c.row << "," << c.column;
    EXPECT_EQ(screenBytes(), before);
  }
}

TEST_F(HelpViewerTest, NoFileShowsNothing) {
  makeDir("tools");
  writeFile("BAD.HLP", "x");
  // Makes the first read fail. The check of failedAt after the loop proves that this hit BAD.HLP
  // and that no earlier path got as far as reading.
  testing::diskHooks().failures.failReadAt = 1;
  const Bytes before = screenBytes();
  for (const Bytes path : {"C:\\OPEN.HLP", "C:\\TOOLS", "C:\\NOPE\\OPEN.HLP", "C:\\A*B.HLP",
                           "Q:\\OPEN.HLP", "", "C:\\BAD.HLP"}) {
    Bytes text = path;
    // No key is queued, so a viewer that opened a window and waited would throw ScriptExhausted
    // and fail the test.
    viewHelpFile(text, -1, kTextColour, kTop, kLeft, kBottom, kRight, kWindowAttr, 1, 1);
    EXPECT_EQ(text, path);
    EXPECT_EQ(screenBytes(), before) << path;
  }
  EXPECT_EQ(testing::diskHooks().failures.failedAt, hostPath("BAD.HLP"));
  EXPECT_EQ(testing::openFileCount(), 0u);  // the unreadable file was closed
}

TEST(SplitPath, CutsAfterTheLastBackslashOrColon) {
  struct Case {
    Bytes path, directory, fileName;
  };
  for (const Case& c :
       {Case{"C:\\TOOLS\\OPEN.HLP", "C:\\TOOLS\\", "OPEN.HLP"}, Case{"A:X.TXT", "A:", "X.TXT"},
        Case{"README", "", "README"}, Case{"C:\\", "C:\\", ""}, Case{"", "", ""},
        Case{"C:\\A:B\\C", "C:\\A:B\\", "C"}}) {
    // Both outputs start with a stale value to show that splitPath overwrites them even when a
    // part is empty.
    Bytes directory = "old", fileName = "old";
    splitPath(c.path, directory, fileName);
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(fileName, c.fileName) << c.path;
  }
}

// The help files shipped beside the program fit the help window's 45
// columns and end their lines in CR LF.
TEST(HelpFiles, FitTheHelpWindow) {
  const std::filesystem::path folder = SWAPTEX_HELP_SOURCE_DIR;
  for (const char* name : {"OPEN.HLP", "SHELL.HLP", "EXIT.HLP", "ABOUT.HLP", "HELP.HLP"}) {
    // Binary mode keeps CR LF as stored on platforms that would translate it.
    std::ifstream in(folder / name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::stringstream contents;
    contents << in.rdbuf();
    const std::string text = contents.str();
    // Guards the substr below, where size() - 2 would wrap around for a shorter file.
    ASSERT_GE(text.size(), 2u) << name;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << name;
    std::size_t start = 0;
    int lineNumber = 1;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      // This has to stop the test: npos + 2 wraps to 1, so going on would send the loop back to
      // the start of the text without end.
      ASSERT_NE(end, std::string::npos) << name;
      const std::string line = text.substr(start, end - start);
      EXPECT_LE(line.size(), 45u) << name << " line " << lineNumber;
      for (const char c : line) {
        // Tabs and lone CR or LF bytes fail here as well, being below 32. Bytes above 127 fail
        // whether char is signed or not.
        EXPECT_TRUE(c >= 32 && c < 127) << name << " line " << lineNumber;
      }
      start = end + 2;
      ++lineNumber;
    }
  }
}

}  // namespace
}  // namespace swaptex
