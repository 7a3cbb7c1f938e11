// The one-row menu bar.
#pragma once

#include "ui/text.h"

namespace swaptex {

// items: indexed from 1, "@" before each hot-key letter. mode on entry: 0
// interactive, 99 draw only, another positive value highlights item
// `selected` (wrapped into range), negative draws without highlight. On
// return mode is the highlighted item's column and selected its number.
void menuBar(const TextTable& items, Bytes& barImage, int& hotKeysOn, int mousePresent,
             int& selected, int hotKeyColour, int normalAttr, int highlightAttr, int row, int gap,
             int& mode);

}  // namespace swaptex
