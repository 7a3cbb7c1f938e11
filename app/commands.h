// The commands of the menus besides the change itself.
#pragma once

#include "app/program.h"

namespace swaptex {

void showAboutBox(ProgramState& state);
void showHelpBox(ProgramState& state);
void shellToDos(ProgramState& state);

// Shows lines (indexed from 1, up to the first empty one) in the program's
// box: centred, red text on light grey, until a key or a click.
void showProgramBox(const TextTable& lines, int mousePresent);
// The same for boxLines.
void showProgramBox(ProgramState& state);
// Empties boxLines.
void clearBoxLines(ProgramState& state);
// Shows the lines (as boxLines from 1 on) in the program's box, and empties
// boxLines again when it closes.
void showNotice(ProgramState& state, const std::vector<Bytes>& lines);

}  // namespace swaptex
