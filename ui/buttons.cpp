/*
 * Draws buttons straight onto the screen, without saving what was there. A button is pressed by
 * drawing over its resting look, so both calls need the same row, column and attributes.
 */
#include "ui/buttons.h"

#include "ui/colours.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace swaptex {

namespace {

constexpr char kLowerHalfBlock = '\xDC';
constexpr char kUpperHalfBlock = '\xDF';

}  // namespace

void drawButton(const Bytes& face, int row, int column, int buttonAttr, int windowAttr) {
  int buttonFg = 0, buttonBg = 0, windowFg = 0, windowBg = 0;
  splitAttribute(buttonAttr, buttonFg, buttonBg);
  splitAttribute(windowAttr, windowFg, windowBg);
  const int length = static_cast<int>(face.size());
  writeAt(row, column, face, buttonFg, buttonBg);
  // For " YES " at column 27 this is column 32, and the row below runs from 28 to 32. Both are
  // black on the window's background.
  writeAt(row, column + length, Bytes(1, kLowerHalfBlock), kBlack, windowBg);
  writeAt(row + 1, column + 1, Bytes(face.size(), kUpperHalfBlock), kBlack, windowBg);
}

void drawPressedButton(const Bytes& face, int row, int column, int buttonAttr, int windowAttr) {
  drawPressedButton(face, row, column, buttonAttr, windowAttr, static_cast<int>(face.size()));
}

void drawPressedButton(const Bytes& face, int row, int column, int buttonAttr, int windowAttr,
                       int clearedCells) {
  int buttonFg = 0, buttonBg = 0, windowFg = 0, windowBg = 0;
  splitAttribute(buttonAttr, buttonFg, buttonBg);
  splitAttribute(windowAttr, windowFg, windowBg);
  writeAt(row, column, " ", windowFg, windowBg);
  // A negative count would become a huge size in the cast.
  if (clearedCells > 0) {
    writeAt(row + 1, column + 1, Bytes(static_cast<std::size_t>(clearedCells), ' '), windowFg,
            windowBg);
  }
  // The face's last character lands on the half block at column + length, which is why nothing
  // else erases it.
  writeAt(row, column + 1, face, buttonFg, buttonBg);
}

void drawCloseBox(int row, int column, int windowAttr) {
  int foreground = 0, background = 0;
  splitAttribute(windowAttr, foreground, background);
  writeAt(row, column, "[\xFE]", foreground, background);
}

}  // namespace swaptex
