#include "app/program.h"

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/disk/host_queries.h"
#include "platform/timing.h"

namespace swaptex {

namespace {

struct DesktopPattern {
  char character;
  int foreground;
  int background;
};

constexpr DesktopPattern kDesktopPatterns[] = {
    {'\xB0', 1, 7}, {'\xCE', 1, 0}, {'\xC5', 4, 0}, {'\xD8', 2, 0}, {'\xCE', 3, 0},
};

constexpr char kReportNotice1[] = "Changes text in a file in place, byte for byte.";
constexpr char kReportNotice2[] =
    "A backup (.BAK) and a location log (.LOG) come with every change.";

// Each character on black in the next colour of the cycle.
void writeCycled(const Bytes& text, const std::vector<int>& cycle) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    setColourPair(cycle[i % cycle.size()], 0);
    writeText(text.substr(i, 1));
  }
}

Bytes coprocessorText(int type) {
  switch (type) {
    case 0:
      return " None.";
    case 1:
      return " 8087";
    case 2:
      return " 287";
    default:
      return " Present";
  }
}

}  // namespace

const char* const kBanner =
    " Swaptex/386 v 4.2 \xC4 find and change strings in any file, in place ";

void showTitleScreen(ProgramState& state) {
  int row = 1;
  int column = 1;
  backend().startCursor(row, column);
  moveCursor(row, column);
  setCursorVisible(true);
  console().echoToDevice = true;
  newLine();
  writeCycled(kProductTitle, {11, 3, 15});
  newLine();
  writeCycled(kReportNotice1, {13, 5, 15});
  newLine();
  setColourPair(8, 0);
  writeText(kReportNotice2);
  newLine();
  setColourPair(7, 0);
  newLine();
  writeText("Co-processor :");
  setColourPair(14, 0);
  writeText(coprocessorText(coprocessorType()));
  newLine();
  setColourPair(7, 0);
  if (underDesqview()) {
    writeText("Multi-tasking under DESQview.");
    newLine();
  }
  if (underWindows()) {
    writeText("Multi-tasking under Windows.");
    newLine();
  }
  console().echoToDevice = false;
  state.mousePresent = mouseReset() != 0 ? 1 : 0;
  state.startScreen = saveScreenRegion(1, 1, kScreenRows, kScreenColumns, 0);
  state.savedCursorRow = cursorRow();
  state.savedCursorColumn = cursorColumn();
  backend().enterFullScreen();
}

void paintDesktop(ProgramState& state) {
  state.barItems = {"", "@File", "@About", ""};
  state.barRow = 2;
  state.barColumn = 99;
  state.hotKeysOn = 1;

  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  setColourPair(1, 7);
  clearScreen();
  moveCursor(1, 1);
  seedRandom(timeOfDay());
  const int n = 1 + static_cast<int>(5 * random());
  const DesktopPattern& pattern = kDesktopPatterns[n - 1];
  setColourPair(pattern.foreground, pattern.background);
  writeText(Bytes(kScreenRows * kScreenColumns, pattern.character));

  moveCursor(1, 1);
  setColourPair(14, 0);
  writeText(Bytes(kScreenColumns, '\xC4'));
  moveCursor(1, 7);
  setColourPair(10, 0);
  writeText(kBanner);

  moveCursor(25, 1);
  setColourPair(0, 7);
  writeText(Bytes(kScreenColumns, ' '));
  setCursorVisible(false);

  state.fileItems = {"", "@Open", "@Shell", "_", "@Exit", ""};
  state.fileHelp = {"", "Change Text in a file",        "Shell to Dos",
                    "", "Quit Program and Exit to Dos", ""};
  state.aboutItems = {"", "@About", "_", "@Help", ""};
  state.aboutHelp = {"", "About SWAPTEX", "", "Help on Program Usage", ""};
}

void slideInScreen(const SavedRegion& region) {
  for (int row = kScreenRows; row >= 1; --row) {
    restoreScreenRegion(region, row, 1);
    refreshScreen();
  }
}

void exitProgram(ProgramState& state) {
  slideInScreen(state.startScreen);
  moveCursor(state.savedCursorRow, state.savedCursorColumn);
  setCursorVisible(true);
  refreshScreen();
  state.exitChosen = true;
}

void runProgram(ProgramState& state) {
  showTitleScreen(state);
  paintDesktop(state);
  runMainLoop(state);
}

}  // namespace swaptex
