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

// The delay that keeps the box until a key or a click.
inline constexpr int kUntilKeyOrClick = 0;

// How the box looks and how long it stays.
struct TextBoxOptions {
  Bytes title;           // on the top edge; may be empty
  int delaySeconds = 0;  // kUntilKeyOrClick, or that long, reading no input
  int mousePresent = 0;  // with kUntilKeyOrClick: a close box, and clicks close the box
  int layoutMode = 0;    // kCentredBox, kCentredLines, kCentredBoxAndLines or neither
  int textColour = 0;    // the lines' foreground, on the box's background
  int boxAttr = 0;       // the frame, the interior and the close box
  int shadow = kNoShadow;
  FrameStyle frameStyle = kSingleFrame;
};

// lines: indexed from 1, shown up to the first empty entry. top and left
// receive the computed position when the box is centred. The screen under
// the box is as before when it returns.
void showTextBox(const TextTable& lines, int& top, int& left, const TextBoxOptions& options);

}  // namespace swaptex
