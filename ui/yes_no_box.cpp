#include "ui/yes_no_box.h"

#include "mouse/mouse.h"
#include "platform/keyboard.h"
#include "platform/timing.h"
#include "platform/tones.h"
#include "ui/buttons.h"
#include "ui/text.h"

namespace swaptex {

namespace {

const Bytes kYesFace = " YES ";
const Bytes kNoFace = " NO ";
// Both pressed looks clear five cells below the face.
constexpr int kClearedCells = 5;
constexpr int kNoOffset = 9;
constexpr int kNarrowestWidth = 20;
constexpr int kLongestNarrowPrompt = 16;

}  // namespace

int yesNoBox(const Bytes& prompt, int mousePresent, int top, int buttonAttr, int windowAttr,
             int shadow, FrameStyle frameStyle) {
  bool refused = false;
  return yesNoBox(prompt, mousePresent, top, buttonAttr, windowAttr, shadow, frameStyle, refused);
}

int yesNoBox(const Bytes& prompt, int mousePresent, int top, int buttonAttr, int windowAttr,
             int shadow, FrameStyle frameStyle, bool& refused) {
  refused = false;
  int windowFg = 0, windowBg = 0;
  splitAttribute(windowAttr, windowFg, windowBg);
  if (mousePresent) mouseHide();

  // An even length centres exactly on column 40.
  Bytes message = prompt;
  if (message.size() % 2 == 1) message += ' ';
  const int messageLength = static_cast<int>(message.size());
  const int width = messageLength <= kLongestNarrowPrompt ? kNarrowestWidth : messageLength + 4;
  const int left = 40 - width / 2;
  const int right = 40 + width / 2 - 1;
  const int bottom = top + 5;
  const int buttonRow = top + 3;
  const int yesColumn = left + 3;
  const int noColumn = yesColumn + kNoOffset;

  const SavedRegion region = saveScreenRegion(top, left, bottom, right, shadow);
  drawWindow("", top, left, bottom, right, windowAttr, shadow, frameStyle);
  writeAt(top + 1, 40 - messageLength / 2, message, windowFg, windowBg);
  if (mousePresent) drawCloseBox(top, left + 1, windowAttr);

  int result = 0;
  for (;;) {
    drawButton(kYesFace, buttonRow, yesColumn, buttonAttr, windowAttr);
    drawButton(kNoFace, buttonRow, noColumn, buttonAttr, windowAttr);

    // A click on a button (its ▄ included) stands for its letter, a click on
    // the close box's ■ for Esc.
    KeyCode key = 0;
    while (key == 0 && !keyWaiting()) {
      if (!mousePresent) continue;
      mouseShow();
      int rightDown = 0, leftDown = 0, row = 0, column = 0;
      mouseStatus(rightDown, leftDown, row, column);
      if (leftDown && row == buttonRow && mouseLeftClicked()) {
        if (column >= yesColumn && column <= yesColumn + 5) {
          key = 'Y';
          mouseHide();
        } else if (column >= noColumn && column <= noColumn + 4) {
          key = 'N';
          mouseHide();
        }
      } else if (leftDown && row == top && column == left + 2 && mouseLeftClicked()) {
        key = kKeyEsc;
      }
    }
    if (key == 0) key = readKeyCode();

    if (key == 'Y' || key == 'y') {
      drawPressedButton(kYesFace, buttonRow, yesColumn, buttonAttr, windowAttr, kClearedCells);
      result = 1;
      break;
    }
    if (key == 'N' || key == 'n') {
      drawPressedButton(kNoFace, buttonRow, noColumn, buttonAttr, windowAttr, kClearedCells);
      result = 0;
      break;
    }
    if (key == kKeyEsc) {
      result = 0;
      refused = true;
      break;
    }
    beep();
  }

  if (mousePresent) mouseShow();
  wait(kPressedButtonSeconds);
  if (mousePresent) mouseHide();
  restoreScreenRegion(region, top, left);
  return result;
}

}  // namespace swaptex
