// File, Open: from the choice of a file to the result of the change.
#pragma once

#include "app/program.h"

namespace swaptex {

void changeTextCommand(ProgramState& state);

enum class LengthMatch { Accepted, Refused, Cancelled };

// Makes replaceText as long as findText: pads a shorter one (zero bytes for
// a program file, blanks for a text file after asking), refuses a longer
// one with a notice. Cancelled when the question was closed with Esc.
LengthMatch matchReplacementLength(ProgramState& state, const Bytes& fileName,
                                   const Bytes& findText, Bytes& replaceText);

// Why a chosen name cannot be changed, said before anything is asked or
// touched: "" for an existing, writable file that is no backup or log.
Bytes chosenFileProblem(const Bytes& fileName);

}  // namespace swaptex
