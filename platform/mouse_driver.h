// The pointer as a DOS mouse driver reports it: a virtual pixel position on
// the 640x200 text screen, eight pixels to a cell, and the button mask.
#pragma once

namespace swaptex {

struct MouseDriverReading {
  int x = 0;
  int y = 0;
  int buttons = 0;
};

bool mouseDriverInstalled();
MouseDriverReading readMouseDriver();
void setPointerShown(bool shown);

}  // namespace swaptex
