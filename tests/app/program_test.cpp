#include "app/program.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands.h"
#include "menus/pull_down_menu.h"
#include "platform/keyboard.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_backend.h"

namespace swaptex {
namespace {

using testing::rowText;

constexpr KeyCode kAltF = -33;
constexpr KeyCode kAltA = -30;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.startRow = 10;
    // What the terminal showed before the program started.
    for (int row = 1; row <= 10; ++row) {
      moveCursor(row, 1);
      writeText("$ earlier output " + std::to_string(row));
    }
  }
  ScriptedBackend& machine = testing::freshMachine();
  ProgramState state;
};

TEST_F(ProgramTest, StartUpReportIsWrittenAtTheCursorAndEchoedToTheTerminal) {
  showTitleScreen(state);
  EXPECT_EQ(rowText(10, 1, 19), "$ earlier output 10");
  EXPECT_EQ(rowText(11, 1, 16), "Swaptex/386 v4.2");
  EXPECT_EQ(attributeAt(11, 1), 11);
  EXPECT_EQ(attributeAt(11, 2), 3);
  EXPECT_EQ(attributeAt(11, 3), 15);
  EXPECT_EQ(attributeAt(11, 4), 11);
  EXPECT_EQ(attributeAt(12, 1), 13);
  EXPECT_EQ(attributeAt(13, 1), 8);
  EXPECT_EQ(rowText(14), Bytes(80, ' '));
  EXPECT_EQ(rowText(15, 1, 22), "Co-processor : Present");
  EXPECT_EQ(attributeAt(15, 14), 7);
  EXPECT_EQ(attributeAt(15, 16), 14);
  EXPECT_EQ(state.savedCursorRow, 16);
  EXPECT_EQ(state.savedCursorColumn, 1);
  EXPECT_EQ(machine.echoed.substr(0, 18), "\nSwaptex/386 v4.2\n");
  EXPECT_NE(machine.echoed.find("\n\nCo-processor : Present\n"), std::string::npos);
  EXPECT_EQ(state.mousePresent, 1);
  EXPECT_TRUE(machine.fullScreen);
  EXPECT_EQ(state.startScreen.size(), 3u + 25 * 161);
}

TEST_F(ProgramTest, ReportAtTheBottomScrollsTheScreen) {
  machine.startRow = 25;
  showTitleScreen(state);
  EXPECT_EQ(rowText(20, 1, 16), "Swaptex/386 v4.2");
  EXPECT_EQ(state.savedCursorRow, 25);
  EXPECT_EQ(rowText(1, 1, 17), "$ earlier output ");
}

TEST_F(ProgramTest, DesktopHasBannerPatternAndHelpRow) {
  showTitleScreen(state);
  paintDesktop(state);
  EXPECT_EQ(rowText(1, 1, 6), Bytes(6, '\xC4'));
  EXPECT_EQ(rowText(1, 74, 80), Bytes(7, '\xC4'));
  EXPECT_EQ(attributeAt(1, 1), 0x0E);
  EXPECT_EQ(rowText(1, 7, 25), " Swaptex/386 v 4.2 ");
  EXPECT_EQ(Bytes(kBanner).size(), 67u);
  EXPECT_EQ(charAt(1, 73), ' ');
  EXPECT_EQ(attributeAt(1, 7), 0x0A);
  EXPECT_EQ(attributeAt(1, 73), 0x0A);
  EXPECT_EQ(rowText(25), Bytes(80, ' '));
  EXPECT_EQ(attributeAt(25, 80), 0x70);
  const int pattern = charAt(3, 1);
  const int colours = attributeAt(3, 1);
  const std::pair<int, int> patterns[] = {
      {176, 0x71}, {206, 0x01}, {197, 0x04}, {216, 0x02}, {206, 0x03}};
  EXPECT_NE(std::find(std::begin(patterns), std::end(patterns), std::pair{pattern, colours}),
            std::end(patterns));
  for (int row = 2; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(charAt(row, column), pattern);
      ASSERT_EQ(attributeAt(row, column), colours);
    }
  }
}

TEST_F(ProgramTest, FirstPassOnlyDrawsTheBarAndExitRestoresTheStartScreen) {
  machine.key(kAltF).type("e");
  showTitleScreen(state);
  const Bytes startScreen = testing::screenBytes();
  paintDesktop(state);
  runMainLoop(state);
  EXPECT_TRUE(machine.scriptFinished());
  EXPECT_TRUE(state.exitChosen);
  EXPECT_EQ(testing::screenBytes(), startScreen);
  EXPECT_EQ(cursorRow(), 16);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_TRUE(console().cursorVisible);
}

// The program does not wait for the terminal to say where its cursor stood:
// the report goes in at the top, and where the answer came meanwhile the
// exit slides in the screen with the report where the terminal shows it.
// Frames come with every write here, so a screen shown half made would be
// among them.
TEST_F(ProgramTest, ExitShowsTheReportWhereALateAnswerPutIt) {
  struct Case {
    ScriptedBackend::StartAnswer answer;
    int reportRow;
    Bytes rowTwo;
  };
  const Case cases[] = {
      {ScriptedBackend::StartAnswer::Later, 11, "$ earlier output"},
      {ScriptedBackend::StartAnswer::Never, 2, "Swaptex/386 v4.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reportRow);
    ScriptedBackend& late = testing::freshMachine();
    for (int row = 1; row <= 10; ++row) {
      moveCursor(row, 1);
      writeText("$ earlier output " + std::to_string(row));
    }
    late.startRow = 10;
    late.startAnswer = c.answer;
    late.keepFrames = true;
    late.secondsPerClockRead = 0.02;
    late.key(kAltF).type("e");
    ProgramState program;
    showTitleScreen(program);
    EXPECT_EQ(rowText(2, 1, 16), "Swaptex/386 v4.2");
    EXPECT_EQ(late.echoed.substr(0, 18), "\nSwaptex/386 v4.2\n");
    paintDesktop(program);
    runMainLoop(program);
    EXPECT_TRUE(late.scriptFinished());
    EXPECT_EQ(rowText(c.reportRow, 1, 16), "Swaptex/386 v4.2");
    EXPECT_EQ(rowText(2, 1, 16), c.rowTwo);
    EXPECT_EQ(rowText(1, 1, 18), "$ earlier output 1");
    EXPECT_EQ(cursorRow(), c.reportRow + 5);
    EXPECT_EQ(cursorColumn(), 1);
    // After the desktop, row 1 is the start screen's only once the slide is
    // done.
    const auto rowOneOf = [](const Bytes& cells) {
      Bytes text;
      for (std::size_t cell = 0; cell < 18; ++cell) text += cells[2 * cell];
      return text;
    };
    const Bytes startScreen = testing::screenBytes();
    const Bytes desktopRowOne = Bytes(6, '\xC4') + Bytes(kBanner).substr(0, 12);
    bool desktopShown = false;
    for (std::size_t i = 0; i < late.frames.size(); ++i) {
      const Bytes rowOne = rowOneOf(late.frames[i]);
      desktopShown = desktopShown || rowOne == desktopRowOne;
      if (desktopShown && rowOne == rowOneOf(startScreen)) {
        EXPECT_TRUE(late.frames[i] == startScreen) << "frame " << i;
      }
    }
    EXPECT_TRUE(desktopShown);
  }
}

TEST_F(ProgramTest, BarIsDrawnBeforeAnyKey) {
  showTitleScreen(state);
  paintDesktop(state);
  try {
    runMainLoop(state);
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(rowText(2, 6, 9), "File");
  EXPECT_EQ(rowText(2, 15, 19), "About");
  EXPECT_EQ(attributeAt(2, 6), 0x74);
  EXPECT_EQ(attributeAt(2, 7), 0x70);
  EXPECT_EQ(rowText(3, 6, 14), Bytes(9, static_cast<char>(charAt(4, 1))));  // no menu open
}

// Which pull-down menu a screen shows: 1 File, 2 About, 0 none (the top
// left corner of its box under the bar item).
int openMenuIn(const ScreenSnapshot& screen) {
  if (testing::charIn(screen, 3, 6) == 0xDA) return 1;
  if (testing::charIn(screen, 3, 15) == 0xDA) return 2;
  return 0;
}

TEST_F(ProgramTest, LeftRightAndABarPressWalkBetweenTheMenusAndWrap) {
  machine.keepScreens = true;
  machine.key(kAltF)
      .key(kKeyRight)
      .key(kKeyRight)  // past the last item: back to File
      .key(kKeyLeft)   // before the first: on to About
      .key(kKeyLeft)
      .press(2, 16)  // on About in the bar, with File open
      .release()
      .key(kKeyEsc)
      .key(kAltF)
      .type("e");
  showTitleScreen(state);
  paintDesktop(state);
  runMainLoop(state);
  EXPECT_TRUE(state.exitChosen);
  const std::vector<ScreenSnapshot> screens = testing::eventScreens(machine);
  // The menu on the screen as each event is handed over.
  const std::vector<int> expected = {0, 1, 2, 1, 2, 1, 2, 0, 1};
  ASSERT_EQ(screens.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(openMenuIn(screens[i]), expected[i]) << "event " << i;
  }
  // The About menu under its highlighted bar item, with its own help line.
  const ScreenSnapshot& about = screens[2];
  EXPECT_EQ(testing::rowTextIn(about, 4, 15, 23), "\xB3 About \xB3");
  EXPECT_EQ(testing::rowTextIn(about, 5, 15, 23), "\xC3" + Bytes(7, '\xC4') + "\xB4");
  EXPECT_EQ(testing::attributeIn(about, 2, 15), 0x0F);
  EXPECT_EQ(testing::attributeIn(about, 2, 6), 0x74);
  EXPECT_NE(testing::rowTextIn(about, 25).find("About SWAPTEX"), Bytes::npos);
  EXPECT_EQ(testing::rowTextIn(about, 25).find("Change Text"), Bytes::npos);
  EXPECT_EQ(machine.bells, 0);
}

TEST_F(ProgramTest, AboutAndHelpBoxesEmptyTheirLines) {
  machine.key(-30).key(kKeyEnter).key(kKeyEsc).key(-30).type("h").key(kKeyEsc).key(kAltF).type("e");
  showTitleScreen(state);
  paintDesktop(state);
  runMainLoop(state);
  for (int i = 1; i < kBoxLineCount; ++i) EXPECT_EQ(state.boxLines[i], "") << i;
  EXPECT_EQ(state.menuChoice, "Exit");
}

// The row of a screen that shows the text, 0 when none does.
int rowShowing(const ScreenSnapshot& screen, const Bytes& text) {
  for (int row = 1; row <= kScreenRows; ++row) {
    if (testing::rowTextIn(screen, row).find(text) != Bytes::npos) return row;
  }
  return 0;
}

TEST_F(ProgramTest, AboutAndHelpBoxesShowTheirLinesAndCloseOnAClickOrAKey) {
  machine.keepScreens = true;
  // About closed by a click outside it, Help by a key.
  machine.key(-30).key(kKeyEnter).click(24, 2).key(-30).type("h").type("x").key(kAltF).type("e");
  showTitleScreen(state);
  paintDesktop(state);
  runMainLoop(state);
  EXPECT_TRUE(machine.scriptFinished());
  const std::vector<ScreenSnapshot> screens = testing::eventScreens(machine);
  ASSERT_EQ(screens.size(), 8u);
  const ScreenSnapshot& about = screens[2];
  const int title = rowShowing(about, "      Swaptex/386 v4.2");
  ASSERT_NE(title, 0);
  const int column = static_cast<int>(testing::rowTextIn(about, title).find("Swaptex")) + 1;
  EXPECT_EQ(testing::attributeIn(about, title, column), 0x74);  // red on light grey
  EXPECT_NE(rowShowing(about, "keeps its length"), 0);
  EXPECT_EQ(rowShowing(about, "Press High Lighted Key"), 0);
  // The click closed the box: the bar waits again with no box on the screen.
  EXPECT_EQ(rowShowing(screens[3], "keeps its length"), 0);
  const ScreenSnapshot& help = screens[5];
  EXPECT_NE(rowShowing(help, "   Press High Lighted Key"), 0);
  EXPECT_NE(rowShowing(help, Bytes(28, '-')), 0);
  EXPECT_EQ(rowShowing(help, "keeps its length"), 0);
  EXPECT_EQ(rowShowing(screens[6], "Press High Lighted Key"), 0);
  EXPECT_EQ(machine.bells, 0);
}

TEST_F(ProgramTest, ShellRunsTheCommandInterpreterAndBringsTheDesktopBack) {
  showTitleScreen(state);
  paintDesktop(state);
  const Bytes desktop = testing::screenBytes();
  shellToDos(state);
  ASSERT_EQ(machine.childrenRun.size(), 1u);
  EXPECT_FALSE(machine.childrenRun[0].empty());
  // The shell gets a screen cleared to light grey on black, the cursor at
  // the top left: the terminal's own screen is cleared the same way.
  const ScreenSnapshot& atShell = machine.childScreens.at(0);
  for (std::size_t at = 0; at < atShell.cells.size(); at += 2) {
    ASSERT_EQ(atShell.cells[at], ' ') << at / 2;
    ASSERT_EQ(atShell.cells[at + 1], 0x07) << at / 2;
  }
  EXPECT_EQ(atShell.cursorRow, 1);
  EXPECT_EQ(atShell.cursorColumn, 1);
  EXPECT_EQ(testing::screenBytes(), desktop);
}

TEST_F(ProgramTest, AShellThatCannotStartIsReportedAndTheDesktopComesBack) {
  machine.childExitStatus = -1;
  machine.key(kKeyEsc);
  showTitleScreen(state);
  paintDesktop(state);
  const Bytes desktop = testing::screenBytes();
  shellToDos(state);
  EXPECT_TRUE(machine.scriptFinished());  // the notice waited for the key
  EXPECT_EQ(testing::screenBytes(), desktop);
  for (int i = 1; i < kBoxLineCount; ++i) EXPECT_EQ(state.boxLines[i], "") << i;
}

// A menu is one entry of the table: each item but a separator runs a
// command and has its help file beside the program.
TEST(MenuTable, EveryItemRunsACommandAndHasItsHelpFile) {
  const std::filesystem::path helpFolder = SWAPTEX_HELP_SOURCE_DIR;
  ASSERT_FALSE(menuTable().empty());
  for (const Menu& menu : menuTable()) {
    ASSERT_FALSE(menu.items.empty()) << menu.title;
    for (const MenuItem& item : menu.items) {
      if (item.text == "_") continue;
      EXPECT_NE(item.command, nullptr) << item.text;
      EXPECT_TRUE(std::filesystem::is_regular_file(helpFolder / helpFileName(item.text)))
          << helpFileName(item.text);
    }
  }
}

// Alt + a bar item's letter in an open menu goes to that item's menu, as
// it does from the bar; the open menu's own letter keeps it open.
TEST_F(ProgramTest, AltLetterInAnOpenMenuOpensThatBarItemsMenu) {
  machine.keepScreens = true;
  machine.key(kAltF).key(kAltA).key(kAltF).key(kKeyDown).key(kAltF).key(kKeyEsc).key(kAltF).type(
      "e");
  showTitleScreen(state);
  paintDesktop(state);
  runMainLoop(state);
  EXPECT_TRUE(state.exitChosen);
  const std::vector<ScreenSnapshot> screens = testing::eventScreens(machine);
  const std::vector<int> expected = {0, 1, 2, 1, 1, 1, 0, 1};
  ASSERT_EQ(screens.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(openMenuIn(screens[i]), expected[i]) << "event " << i;
  }
  const ScreenSnapshot& about = screens[2];
  EXPECT_EQ(testing::rowTextIn(about, 4, 15, 23), "\xB3 About \xB3");
  EXPECT_EQ(testing::attributeIn(about, 2, 15), 0x0F);
  EXPECT_NE(testing::rowTextIn(about, 25).find("About SWAPTEX"), Bytes::npos);
  // Alt + F with File open kept it open on the item Down moved to.
  EXPECT_EQ(testing::attributeIn(screens[5], 5, 7), 0x0F);
  EXPECT_NE(testing::rowTextIn(screens[5], 25).find("Shell to Dos"), Bytes::npos);
  EXPECT_EQ(machine.bells, 0);
}

}  // namespace
}  // namespace swaptex
