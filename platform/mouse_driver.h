// The pointer as a DOS mouse driver reports it: a virtual pixel position on
// the 640x200 text screen, eight pixels to a cell, and the button mask. The
// driver also keeps the pointer's visibility count.
#pragma once

#include "platform/input.h"

namespace swaptex {

inline constexpr int kPixelsPerCell = 8;

struct MouseDriverReading {
  int x = 0;
  int y = 0;
  int buttons = 0;
};

bool mouseDriverInstalled();
// Hides the pointer (count -1).
void resetMouseDriver();
MouseDriverReading readMouseDriver(PointerRead kind = PointerRead::Status);
// The oldest wheel notch that came by the last reading and is not taken
// yet (the device is not polled again, so a wait sees no extra poll): -1
// up, 1 down, 0 when none waits; x and y where the pointer was (written
// only for a notch).
int readMouseWheel(int& x, int& y);
// A show raises the count, never above 0; a hide lowers it.
void showPointer();
void hidePointer();
int pointerVisibilityCount();

}  // namespace swaptex
