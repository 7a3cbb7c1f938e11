// File, Open: from the choice of a file to the result of the change.
#pragma once

#include "app/program.h"

namespace swaptex {

void changeTextCommand(ProgramState& state);

// Makes replaceText as long as findText: pads a shorter one (zero bytes for
// a program file, blanks for a text file after asking), refuses a longer
// one with a notice. True when the texts may go on to the change.
bool matchReplacementLength(ProgramState& state, const Bytes& fileName, const Bytes& findText,
                            Bytes& replaceText);

// The reasons a chosen name cannot be changed before anything is touched:
// "" when it names an existing file.
Bytes chosenFileProblem(const Bytes& fileName);

}  // namespace swaptex
