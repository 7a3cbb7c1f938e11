// The pull-down menu under a bar item, with its help line and F1 help.
#pragma once

#include "ui/screen.h"
#include "ui/text.h"

namespace swaptex {

void pullDownMenu(const TextTable& items, const TextTable& helpTexts, Bytes& choice,
                  const Bytes& barImage, int mousePresent, int hotKeyColour, int helpTextColour,
                  int helpWindowAttr, int highlightAttr, int barRow, int& barColumn, int& barItem,
                  int normalAttr, int shadow, FrameStyle frameStyle);

// The help file F1 shows for an item, in the program's directory: its text
// without marks and blanks, in capitals, at most eight letters, then .HLP.
Bytes helpFileName(const Bytes& item);

// The bar item under (row, column), read off the screen; column moves to the
// nearest non-blank cell when it was on a blank one.
void barItemAt(int row, int& column, int& itemNumber);

}  // namespace swaptex
