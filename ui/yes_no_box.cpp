/*
 * Asks a question in a window centred on column 40 and returns 1 for yes, 0 for no or Esc. Clicks
 * are turned into the keys they stand for, so mouse and keyboard share one decision. An unknown
 * key beeps and asks again, while a click beside the buttons is dropped silently. After an answer
 * the window stays briefly before the saved screen comes back.
 */
#include "ui/yes_no_box.h"

#include "mouse/mouse.h"
#include "platform/timing.h"
#include "platform/tones.h"
#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/user_input.h"

namespace swaptex {

namespace {

const Bytes kYesFace = " YES ";
const Bytes kNoFace = " NO ";
// Both pressed looks clear five cells below the face.
constexpr int kClearedCells = 5;
constexpr int kNoOffset = 9;
constexpr int kNarrowestWidth = 20;
// A prompt of 16 plus 4 is just the narrowest width, so the two cases meet without a jump.
constexpr int kLongestNarrowPrompt = 16;

}  // namespace

int yesNoBox(const Bytes& prompt, int mousePresent, int top, int buttonAttr, int windowAttr,
             int shadow, FrameStyle frameStyle) {
  // The flag is dropped here, so callers of this form can't tell Esc from No.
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
  // A 15-letter prompt is padded to 16 and gets width 20: left 30, right 49, the buttons at 33 and
  // 42. One of 25 becomes 26 and gets width 30, from 25 to 54.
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

  // A click on a button (its ▄ included) stands for its letter, a click on
  // the close box's ■ for Esc; a click elsewhere on the button row is taken
  // and does nothing.
  InputWait waiting;
  waiting.mousePresent = mousePresent;
  waiting.pointerUse = [=](int row, int column) {
    return row == buttonRow || (row == top && column == left + 2) ? PointerUse::Click
                                                                  : PointerUse::Ignore;
  };
  // The key a click stands for, 0 for none.
  const auto clickKey = [&](const UserInput& click) -> KeyCode {
    // On the top row only the close box's cell is accepted by pointerUse, so the row alone
    // decides.
    if (click.row == top) return kKeyEsc;
    // The face covers five cells and the sixth is the button's edge; NO is one cell shorter.
    if (click.column >= yesColumn && click.column <= yesColumn + 5) {
      mouseHide();
      return 'Y';
    }
    if (click.column >= noColumn && click.column <= noColumn + 4) {
      mouseHide();
      return 'N';
    }
    return 0;
  };

  int result = 0;
  for (;;) {
    drawButton(kYesFace, buttonRow, yesColumn, buttonAttr, windowAttr);
    drawButton(kNoFace, buttonRow, noColumn, buttonAttr, windowAttr);

    KeyCode key = 0;
    for (;;) {
      const UserInput input = nextUserInput(waiting);
      if (input.kind == UserInput::Kind::Key) {
        key = input.key;
        break;
      }
      // Without pastes, a wheel handler or press uses, whatever isn't a key is a click.
      key = clickKey(input);
      if (key != 0) break;
    }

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

  // The pointer is shown while the pressed button is on view, then hidden so that the restore
  // doesn't write under it. Esc goes through the same wait.
  if (mousePresent) mouseShow();
  wait(kPressedButtonSeconds);
  if (mousePresent) mouseHide();
  restoreScreenRegion(region, top, left);
  return result;
}

}  // namespace swaptex
