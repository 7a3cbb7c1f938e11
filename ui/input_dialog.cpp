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

void inputDialog(const Bytes& label1, const Bytes& label2, Bytes& text1, Bytes& text2, KeyCode& key,
                 const InputDialogOptions& options) {
  const int top = options.top;
  int windowFg = 0, windowBg = 0;
  splitAttribute(options.windowAttr, windowFg, windowBg);
  if (options.mousePresent) mouseHide();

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

  const SavedRegion region = saveScreenRegion(top, left, bottom, right, options.shadow);
  drawWindow("", top, left, bottom, right, options.windowAttr, options.shadow, options.frameStyle);
  writeAt(firstRow, left + 2, label1, windowFg, windowBg);
  writeAt(secondRow, left + 2, label2, windowFg, windowBg);
  if (options.mousePresent) drawCloseBox(top, left + 1, options.windowAttr);
  drawButton(kOkFace, buttonRow, okColumn, options.buttonAttr, options.windowAttr);
  drawButton(kEscFace, buttonRow, escColumn, options.buttonAttr, options.windowAttr);

  // On the first pass both fields are entered with the caller's 255 and only
  // draw themselves; from then on they edit.
  int mouseRow = 0, mouseColumn = 0;
  for (;;) {
    mouseRow = 0;
    mouseColumn = 0;
    editField(options.allowed, text1, options.mousePresent, mouseRow, mouseColumn, options.fillChar,
              firstRow, fieldColumn, key, options.fieldAttr);
    // A click off the second field's row skips it; the click is judged below.
    const bool clickedAway = options.mousePresent && key == kClickKey && mouseRow != secondRow;
    if (!clickedAway) {
      if (key == kKeyEsc) break;
      mouseRow = 0;
      mouseColumn = 0;
      editField(options.allowed, text2, options.mousePresent, mouseRow, mouseColumn,
                options.fillChar, secondRow, fieldColumn, key, options.fieldAttr);
    }
    if (key == kDrawOnlyKey) key = 0;

    bool ended = false;
    if (options.mousePresent) {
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

  if (options.mousePresent) mouseHide();
  if (key == kKeyEnter) {
    drawPressedButton(kOkFace, buttonRow, okColumn, options.buttonAttr, options.windowAttr,
                      kOkClearedCells);
  } else {
    drawPressedButton(kEscFace, buttonRow, escColumn, options.buttonAttr, options.windowAttr,
                      kEscClearedCells);
  }
  if (options.mousePresent) mouseShow();
  wait(kPressedButtonSeconds);
  if (options.mousePresent) mouseHide();
  restoreScreenRegion(region, top, left);
}

}  // namespace swaptex
