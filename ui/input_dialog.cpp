#include "ui/input_dialog.h"

#include <algorithm>

#include "mouse/mouse.h"
#include "platform/timing.h"
#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace swaptex {

namespace {

const Bytes kOkFace = " Ok ";
const Bytes kEscFace = " Esc ";
// The pressed look clears this many cells below each face.
constexpr int kOkClearedCells = 4;
constexpr int kEscClearedCells = 6;
// Columns of the Esc button from the Ok button's.
constexpr int kEscOffset = 9;

}  // namespace

void inputDialog(const Bytes& label1, const Bytes& label2, Bytes& text1, Bytes& text2,
                 const Bytes& allowed, int mousePresent, KeyCode& key, int fillChar, int top,
                 int buttonAttr, int fieldAttr, int windowAttr, int shadow, FrameStyle frameStyle) {
  int windowFg = 0, windowBg = 0;
  splitAttribute(windowAttr, windowFg, windowBg);
  if (mousePresent) mouseHide();

  // Only the length of the longer label matters.
  const int labelWidth = static_cast<int>(std::max(label1.size(), label2.size()));
  const int width = static_cast<int>(text1.size()) + labelWidth + 5;
  const int left = 40 - width / 2;
  const int right = left + width - 1;
  const int bottom = top + 7;
  const int fieldColumn = left + labelWidth + 3;
  const int firstRow = top + 1;
  const int secondRow = top + 3;
  const int buttonRow = top + 5;
  const int okColumn = left + 3;
  const int escColumn = okColumn + kEscOffset;

  const SavedRegion region = saveScreenRegion(top, left, bottom, right, shadow);
  drawWindow("", top, left, bottom, right, windowAttr, shadow, frameStyle);
  writeAt(firstRow, left + 2, label1, windowFg, windowBg);
  writeAt(secondRow, left + 2, label2, windowFg, windowBg);
  if (mousePresent) drawCloseBox(top, left + 1, windowAttr);
  drawButton(kOkFace, buttonRow, okColumn, buttonAttr, windowAttr);
  drawButton(kEscFace, buttonRow, escColumn, buttonAttr, windowAttr);

  // On the first pass both fields are entered with the caller's 255 and only
  // draw themselves; from then on they edit.
  int mouseRow = 0, mouseColumn = 0;
  for (;;) {
    mouseRow = 0;
    mouseColumn = 0;
    editField(allowed, text1, mousePresent, mouseRow, mouseColumn, fillChar, firstRow, fieldColumn,
              key, fieldAttr);
    // A click off the second field's row skips it; the click is judged below.
    const bool clickedAway = mousePresent && key == kClickKey && mouseRow != secondRow;
    if (!clickedAway) {
      if (key == kKeyEsc) break;
      mouseRow = 0;
      mouseColumn = 0;
      editField(allowed, text2, mousePresent, mouseRow, mouseColumn, fillChar, secondRow,
                fieldColumn, key, fieldAttr);
    }
    if (key == kDrawOnlyKey) key = 0;

    bool ended = false;
    if (mousePresent) {
      mouseShow();
      // Only a click has a row to judge: the row left at 0 means none, also
      // for a box placed at row 0.
      const bool clicked = key == kClickKey;
      if (clicked && mouseRow == buttonRow) {
        if (mouseColumn >= okColumn && mouseColumn <= okColumn + 3) {
          key = kKeyEnter;
          ended = true;
        } else if (mouseColumn >= escColumn && mouseColumn <= escColumn + 4) {
          key = kKeyEsc;
          ended = true;
        }
      } else if (clicked && mouseRow == top) {
        if (mouseColumn == left + 2) {
          key = kKeyEsc;
          ended = true;
        }
      } else {
        ended = key == kKeyEnter || key == kKeyEsc;
      }
    } else {
      ended = key == kKeyEnter || key == kKeyEsc;
    }
    if (ended) break;
  }

  if (mousePresent) mouseHide();
  if (key == kKeyEnter) {
    drawPressedButton(kOkFace, buttonRow, okColumn, buttonAttr, windowAttr, kOkClearedCells);
  } else {
    drawPressedButton(kEscFace, buttonRow, escColumn, buttonAttr, windowAttr, kEscClearedCells);
  }
  if (mousePresent) mouseShow();
  wait(kPressedButtonSeconds);
  if (mousePresent) mouseHide();
  restoreScreenRegion(region, top, left);
}

}  // namespace swaptex
