// The commands of the menus besides the change itself.
#pragma once

#include "app/program.h"

namespace swaptex {

void showAboutBox(ProgramState& state);
void showHelpBox(ProgramState& state);
void shellToDos(ProgramState& state);

// Shows boxLines in the program's box: centred, red text on light grey.
void showProgramBox(ProgramState& state);
// Empties boxLines 1 to last.
void clearBoxLines(ProgramState& state, int last = kBoxLineCount - 1);

}  // namespace swaptex
