/*
 * Turns the driver's button masks and virtual pixels into flags and text cells, and passes pointer
 * calls on only while a driver is installed.
 */
#include "mouse/mouse.h"

#include "platform/mouse_driver.h"
#include "platform/timing.h"

namespace swaptex {

int mouseReset() {
  resetMouseDriver();
  return mouseDriverInstalled() ? -1 : 0;
}

// Without a driver these do nothing, as the program calls them in a few
// places whatever the mouse flag says.
void mouseShow() {
  if (mouseDriverInstalled()) showPointer();
}

void mouseHide() {
  if (mouseDriverInstalled()) hidePointer();
}

void mouseUnhide() {
  if (!mouseDriverInstalled()) return;
  while (pointerVisibilityCount() < 0) showPointer();
}

int cellOfPixel(int pixel) {
  // Cells count from 1: pixels 0 to kPixelsPerCell - 1 give 1, and kPixelsPerCell itself gives 2.
  return pixel / kPixelsPerCell + 1;
}

void mouseStatus(int& rightDown, int& leftDown, int& row, int& column) {
  const MouseDriverReading reading = readMouseDriver();
  if (reading.buttons == 1 || reading.buttons == 3) leftDown = 1;
  if (reading.buttons == 2 || reading.buttons == 3) rightDown = 1;
  row = cellOfPixel(reading.y);
  column = cellOfPixel(reading.x);
}

int mouseWheel(int& row, int& column) {
  int x = 0, y = 0;
  const int direction = readMouseWheel(x, y);
  if (direction == 0) return 0;
  row = cellOfPixel(y);
  column = cellOfPixel(x);
  return direction;
}

int mouseLeftClicked() {
  if (readMouseDriver(PointerRead::ClickFirst).buttons != 1) return 0;
  wait(kClickReleaseSeconds);
  // The second reading must show no button at all, so another button pressed during the wait also
  // makes this no click.
  return readMouseDriver(PointerRead::ClickSecond).buttons == 0 ? 1 : 0;
}

}  // namespace swaptex
