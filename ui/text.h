// Text helpers shared by the toolkit, the lists and the engine.
#pragma once

#include <vector>

#include "platform/console.h"

namespace swaptex {

// A table of lines or items indexed from 1: entry 0 is never used, and the
// valid entries end at the first empty one (or at the end of the table).
using TextTable = std::vector<Bytes>;

// Number of valid entries of a TextTable: those from index 1 up to the first
// empty one.
int tableCount(const TextTable& table);

Bytes trimTrailingBlanks(const Bytes& text);
Bytes trimLeadingBlanks(const Bytes& text);

// Writes text at (row, column) in the given colours, clipped to the screen,
// leaving the cursor hidden after it.
void writeAt(int row, int column, const Bytes& text, int foreground, int background);

}  // namespace swaptex
