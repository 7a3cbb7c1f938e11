#include "mouse/mouse.h"

#include "platform/mouse_driver.h"
#include "platform/timing.h"

namespace swaptex {

int mouseReset() {
  resetMouseDriver();
  return mouseDriverInstalled() ? -1 : 0;
}

void mouseShow() {
  showPointer();
}

void mouseHide() {
  hidePointer();
}

int cellOfPixel(int pixel) {
  return pixel / kPixelsPerCell + 1;
}

void mouseStatus(int& rightDown, int& leftDown, int& row, int& column) {
  const MouseDriverReading reading = readMouseDriver();
  if (reading.buttons == 1 || reading.buttons == 3) leftDown = 1;
  if (reading.buttons == 2 || reading.buttons == 3) rightDown = 1;
  row = cellOfPixel(reading.y);
  column = cellOfPixel(reading.x);
}

int mouseLeftClicked() {
  if (readMouseDriver(PointerRead::ClickFirst).buttons != 1) return 0;
  wait(kClickReleaseSeconds);
  return readMouseDriver(PointerRead::ClickSecond).buttons == 0 ? 1 : 0;
}

}  // namespace swaptex
