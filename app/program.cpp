#include "app/program.h"

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/disk/host_queries.h"
#include "platform/timing.h"
#include "ui/colours.h"

namespace swaptex {

namespace {

struct DesktopPattern {
  char character;
  int foreground;
  int background;
};

constexpr DesktopPattern kDesktopPatterns[] = {
    {'\xB0', kBlue, kLightGrey}, {'\xCE', kBlue, kBlack}, {'\xC5', kRed, kBlack},
    {'\xD8', kGreen, kBlack},    {'\xCE', kCyan, kBlack},
};

constexpr char kReportNotice1[] = "Changes text in a file in place, byte for byte.";
constexpr char kReportNotice2[] =
    "A backup (.BAK) and a location log (.LOG) come with every change.";

// Each character on black in the next colour of the cycle.
void writeCycled(const Bytes& text, const std::vector<int>& cycle) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    setColourPair(cycle[i % cycle.size()], kBlack);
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

// The report from the cursor on, in the cell store (and on the device while
// the console echoes to it); the start screen is what it leaves.
void writeStartUpReport(ProgramState& state, int row, int column) {
  moveCursor(row, column);
  newLine();
  writeCycled(kProductTitle, {kLightCyan, kCyan, kBrightWhite});
  newLine();
  writeCycled(kReportNotice1, {kLightMagenta, kMagenta, kBrightWhite});
  newLine();
  setColourPair(kDarkGrey, kBlack);
  writeText(kReportNotice2);
  newLine();
  setColourPair(kLightGrey, kBlack);
  newLine();
  writeText("Co-processor :");
  setColourPair(kYellow, kBlack);
  writeText(coprocessorText(coprocessorType()));
  newLine();
  setColourPair(kLightGrey, kBlack);
  if (underDesqview()) {
    writeText("Multi-tasking under DESQview.");
    newLine();
  }
  if (underWindows()) {
    writeText("Multi-tasking under Windows.");
    newLine();
  }
  state.startScreen = saveScreenRegion(1, 1, kScreenRows, kScreenColumns, kNoShadow);
  state.savedCursorRow = cursorRow();
  state.savedCursorColumn = cursorColumn();
}

// The device said where its cursor stood only after the report was written
// at the top: the start screen is made again with the report there, out of
// sight, so that the exit ends on what the device shows under the program.
void placeReportAtStartCursor(ProgramState& state) {
  int row = 1;
  int column = 1;
  if (state.screenUnderReport.empty() || !backend().startCursor(row, column)) return;
  holdFrames(true);
  const SavedRegion shown = saveScreenRegion(1, 1, kScreenRows, kScreenColumns, kNoShadow);
  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  restoreScreenRegion(state.screenUnderReport, 1, 1);
  writeStartUpReport(state, row, column);
  restoreScreenRegion(shown, 1, 1);
  holdFrames(false);
  state.screenUnderReport.clear();
}

}  // namespace

const char* const kBanner =
    " Swaptex/386 v 4.2 \xC4 find and change strings in any file, in place ";

void showTitleScreen(ProgramState& state) {
  int row = 1;
  int column = 1;
  // Nothing waits for the device's answer: the report goes in at the top
  // until it comes.
  if (!backend().startCursor(row, column)) {
    row = column = 1;
    state.screenUnderReport = saveScreenRegion(1, 1, kScreenRows, kScreenColumns, kNoShadow);
  }
  setCursorVisible(true);
  console().echoToDevice = true;
  writeStartUpReport(state, row, column);
  console().echoToDevice = false;
  state.mousePresent = mouseReset() != 0 ? 1 : 0;
  backend().enterFullScreen();
}

void paintDesktop(ProgramState& state) {
  state.barRow = 2;
  state.barColumn = kDrawOnlyMode;
  state.hotKeysOn = 1;

  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  setColourPair(kBlue, kLightGrey);
  clearScreen();
  moveCursor(1, 1);
  seedRandom(timeOfDay());
  const int n = 1 + static_cast<int>(5 * random());
  const DesktopPattern& pattern = kDesktopPatterns[n - 1];
  setColourPair(pattern.foreground, pattern.background);
  writeText(Bytes(kScreenRows * kScreenColumns, pattern.character));

  moveCursor(1, 1);
  setColourPair(kYellow, kBlack);
  writeText(Bytes(kScreenColumns, '\xC4'));
  moveCursor(1, 7);
  setColourPair(kLightGreen, kBlack);
  writeText(kBanner);

  moveCursor(25, 1);
  setColourPair(kBlack, kLightGrey);
  writeText(Bytes(kScreenColumns, ' '));
  setCursorVisible(false);
}

void slideInScreen(const SavedRegion& region) {
  for (int row = kScreenRows; row >= 1; --row) {
    restoreScreenRegion(region, row, 1);
    refreshScreen();
  }
}

void exitProgram(ProgramState& state) {
  placeReportAtStartCursor(state);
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
