// A few lines of text in a framed box, until a key, a click or a delay.
#pragma once

#include "ui/screen.h"
#include "ui/text.h"

namespace swaptex {

// lines: indexed from 1, shown up to the first empty entry. layoutMode 1
// centres the box, 2 centres the lines in a box at top/left, 3 both. top and
// left receive the computed position when the box is centred.
void showTextBox(const TextTable& lines, const Bytes& title, int delaySeconds, int mousePresent,
                 int layoutMode, int& top, int& left, int textColour, int boxAttr, int shadow,
                 FrameStyle frameStyle);

}  // namespace swaptex
