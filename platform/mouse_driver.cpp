/*
 * Presents the shared pointer feed as mouse driver calls. A reading polls the device, lets the
 * feed decide which report is visible and converts its cell to pixels. Show and hide keep a nested
 * count and copy its outcome to the console after each change.
 */
#include "platform/mouse_driver.h"

#include <algorithm>

#include "platform/backend.h"
#include "platform/input.h"

namespace swaptex {

namespace {

void publishVisibility() {
  console().pointerShown = inputState().pointerVisibility == 0;
}

}  // namespace

bool mouseDriverInstalled() {
  return backend().hasMouse();
}

void resetMouseDriver() {
  inputState().pointerVisibility = -1;
  publishVisibility();
}

MouseDriverReading readMouseDriver(PointerRead kind) {
  InputState& input = inputState();
  backend().pollInput(0.0, input);
  const MouseReport report = readPointerFeed(input.pointer, backend().monotonicSeconds(), kind);
  MouseDriverReading reading;
  // Cells are 1-based and pixels 0-based, so column 1 gives 0 and column 80 gives 632.
  reading.x = (report.column - 1) * kPixelsPerCell;
  reading.y = (report.row - 1) * kPixelsPerCell;
  reading.buttons = report.buttons;
  return reading;
}

int readMouseWheel(int& x, int& y) {
  WheelNotch notch;
  if (!takeWheelNotch(inputState().pointer, notch)) return 0;
  x = (notch.column - 1) * kPixelsPerCell;
  y = (notch.row - 1) * kPixelsPerCell;
  return notch.direction;
}

void showPointer() {
  int& count = inputState().pointerVisibility;
  // Hides nest: after two from 0 the count is -2, and two shows are needed. Extra shows stay at 0,
  // so the next hide still takes effect.
  count = std::min(count + 1, 0);
  publishVisibility();
}

void hidePointer() {
  --inputState().pointerVisibility;
  publishVisibility();
}

int pointerVisibilityCount() {
  return inputState().pointerVisibility;
}

}  // namespace swaptex
