// The one-row menu bar.
#pragma once

#include "ui/text.h"

namespace swaptex {

// The modes of menuBar besides a highlight: wait for a choice, or only draw
// the bar.
inline constexpr int kInteractiveMode = 0;
inline constexpr int kDrawOnlyMode = 99;

// items: indexed from 1, "@" before each hot-key letter. mode on entry:
// kInteractiveMode, kDrawOnlyMode, another positive value highlights item
// `selected` (wrapped into range), negative draws without highlight. On
// return mode is the highlighted item's column and selected its number.
void menuBar(const TextTable& items, Bytes& barImage, int& hotKeysOn, int mousePresent,
             int& selected, int hotKeyColour, int normalAttr, int highlightAttr, int row, int gap,
             int& mode);

}  // namespace swaptex
