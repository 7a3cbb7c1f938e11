// The mouse as the program sees it: reset, pointer visibility, status, the
// wheel and the left-click test.
#pragma once

namespace swaptex {

// The wait of the click test: the button must be up again this soon.
inline constexpr double kClickReleaseSeconds = 0.05;

// -1 when the terminal reports the mouse, 0 when not. Leaves the pointer hidden.
int mouseReset();
void mouseShow();
void mouseHide();
// Shows the pointer however often it was hidden, as the passes of a
// polling wait do before input comes. Nothing without a driver.
void mouseUnhide();
// Mask 1 sets leftDown, 2 sets rightDown, 3 both; any other mask leaves both
// as they were. row and column are always written.
void mouseStatus(int& rightDown, int& leftDown, int& row, int& column);
// The next notch of the wheel that came by the last status reading: -1 up,
// 1 down, 0 when none waits; row and column, the cell it was turned over,
// are written only for a notch.
int mouseWheel(int& row, int& column);
// 1 when the left button alone is down now and up again 0.05 s later.
int mouseLeftClicked();
// The text cell of a virtual pixel coordinate.
int cellOfPixel(int pixel);

}  // namespace swaptex
