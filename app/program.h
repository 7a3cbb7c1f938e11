// The program's state for the whole run, and its phases: the start-up
// report, the desktop, the main loop and the exit.
#pragma once

#include <vector>

#include "menus/menu_bar.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace swaptex {

inline constexpr int kBoxLineCount = 11;  // boxLines indices 0 to 10

struct ProgramState {
  int mousePresent = 0;
  SavedRegion startScreen;
  SavedRegion workScreen;
  int savedCursorRow = 1;
  int savedCursorColumn = 1;
  // The screen under the start-up report, kept while the device has not said
  // where its cursor stood: the report was written at the top meanwhile.
  SavedRegion screenUnderReport;
  int barRow = 2;
  int barColumn = kDrawOnlyMode;  // menuBar's mode in, the chosen item's column out
  int hotKeysOn = 1;
  int barChoice = 0;
  Bytes barImage;
  Bytes menuChoice;
  TextTable boxLines = TextTable(kBoxLineCount);
  bool exitChosen = false;
};

using Command = void (*)(ProgramState&);

// An item of a pull-down menu. F1 on it shows the help file named after its
// text (helpFileName) in the program's directory.
struct MenuItem {
  Bytes text;  // "@" before the hot-key letter; "_" for a separator line
  Bytes help;  // the help line while it is highlighted
  Command command = nullptr;
};

struct Menu {
  Bytes title;  // on the bar, "@" before the hot-key letter
  std::vector<MenuItem> items;
};

// The menus in the order of the bar: the bar, the pull-down menus, the
// commands they run and their help files all come from here, so a menu is
// one entry (and its items' help files).
const std::vector<Menu>& menuTable();

// Writes the start-up report at the device's cursor, or at the top while
// the device has not said where it is, and takes the full screen.
void showTitleScreen(ProgramState& state);
void paintDesktop(ProgramState& state);
void runMainLoop(ProgramState& state);
// Writes a saved full screen back rising from the bottom row, in 25 steps.
void slideInScreen(const SavedRegion& region);
// Slides the start screen back in, with the report where the device shows
// it when the device's answer came only after the report was written.
void exitProgram(ProgramState& state);

// The three phases in order; returns when the user chose Exit.
void runProgram(ProgramState& state);

// Product texts.
inline constexpr char kProductTitle[] = "Swaptex/386 v4.2";
extern const char* const kBanner;

}  // namespace swaptex
