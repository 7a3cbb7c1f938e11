// A few lines of text in a framed box, until a key, a click or a delay.
#pragma once

#include "ui/screen.h"
#include "ui/text.h"

namespace swaptex {

// How showTextBox lays the box out; any other value puts it at top/left with
// its lines from the left.
inline constexpr int kCentredBox = 1;
inline constexpr int kCentredLines = 2;  // in a box at top/left
inline constexpr int kCentredBoxAndLines = 3;

// lines: indexed from 1, shown up to the first empty entry. top and left
// receive the computed position when the box is centred. A delay of 0 keeps
// the box until a key or a click.
void showTextBox(const TextTable& lines, const Bytes& title, int delaySeconds, int mousePresent,
                 int layoutMode, int& top, int& left, int textColour, int boxAttr, int shadow,
                 FrameStyle frameStyle);

}  // namespace swaptex
