// File, Open: from the choice of a file to the result of the change.
#pragma once

#include "app/program.h"
#include "platform/disk/disk.h"

namespace swaptex {

void changeTextCommand(ProgramState& state);

enum class LengthMatch { Accepted, Refused, Cancelled };

// Makes replaceText as long as findText: pads a shorter one (zero bytes for
// a program file, blanks for a text file after asking), refuses a longer
// one with a notice. Cancelled when the question was closed with Esc.
// The first bytes are read from the chosen entry (or, without one, from
// fileName).
LengthMatch matchReplacementLength(ProgramState& state, const Bytes& fileName,
                                   const Bytes& findText, Bytes& replaceText);
LengthMatch matchReplacementLength(ProgramState& state, const Bytes& fileName,
                                   const ChosenFile& chosen, const Bytes& findText,
                                   Bytes& replaceText);

// Why a chosen name cannot be changed, said before anything is asked or
// touched: "" for an existing, writable file that is no backup or log.
// When there is none, chosen is the entry resolved now, which the change
// then goes to.
Bytes chosenFileProblem(const Bytes& fileName);
Bytes chosenFileProblem(const Bytes& fileName, ChosenFile& chosen);

}  // namespace swaptex
