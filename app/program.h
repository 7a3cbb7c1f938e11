// The program's state for the whole run, and its phases: the start-up
// report, the desktop, the main loop and the exit.
#pragma once

#include <vector>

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
  TextTable barItems;
  TextTable fileItems;
  TextTable fileHelp;
  TextTable aboutItems;
  TextTable aboutHelp;
  int barRow = 2;
  int barColumn = 99;
  int hotKeysOn = 1;
  int barChoice = 0;
  Bytes barImage;
  Bytes menuChoice;
  TextTable boxLines = TextTable(kBoxLineCount);
  bool exitChosen = false;
};

using Command = void (*)(ProgramState&);

struct CommandEntry {
  Bytes text;
  Command command;
};

// The commands the main loop runs by the display text a menu returns.
const std::vector<CommandEntry>& commandTable();

void showTitleScreen(ProgramState& state);
void paintDesktop(ProgramState& state);
void runMainLoop(ProgramState& state);
// Writes a saved full screen back rising from the bottom row, in 25 steps.
void slideInScreen(const SavedRegion& region);
void exitProgram(ProgramState& state);

// The three phases in order; returns when the user chose Exit.
void runProgram(ProgramState& state);

// Product texts.
inline constexpr char kProductTitle[] = "Swaptex/386 v4.2";
extern const char* const kBanner;

}  // namespace swaptex
