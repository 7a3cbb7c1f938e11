// Push buttons: the face text with a blank at each end, a half-block shadow
// to its right and a row of upper half-blocks below, shifted one column.
#pragma once

#include "platform/console.h"

namespace swaptex {

// How long a chosen button is shown pressed before its box closes.
inline constexpr double kPressedButtonSeconds = 0.5;

void drawButton(const Bytes& face, int row, int column, int buttonAttr, int windowAttr);
// The chosen look: the face one column to the right, its shadow row cleared.
void drawPressedButton(const Bytes& face, int row, int column, int buttonAttr, int windowAttr);
// The same with the number of cells cleared below, from column + 1: the boxes
// do not all clear exactly the face's width.
void drawPressedButton(const Bytes& face, int row, int column, int buttonAttr, int windowAttr,
                       int clearedCells);
// The close box [■] written at (row, column) in the window colours.
void drawCloseBox(int row, int column, int windowAttr);

}  // namespace swaptex
