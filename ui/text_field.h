// The one-line text editor.
#pragma once

#include "platform/keyboard.h"

namespace swaptex {

// The key that asks the field only to draw itself.
inline constexpr KeyCode kDrawOnlyKey = 255;
// The key with which a field reports a left click.
inline constexpr KeyCode kClickKey = -255;
// First characters of allowed that fold typed letters to upper or lower case.
inline constexpr char kFoldToUpper = 24;
inline constexpr char kFoldToLower = 25;

// Edits text (its length is the field's width) at (row, column). key: 255 on
// entry only draws; on return the key that ended the field (13, 9, -72, -80
// commit, 27 keeps the text, -255 a click at mouseRow/mouseColumn, committed).
// viewWidth, when not 0 and less than the text's length, is the number of
// screen columns the field may use (the field never uses more than the
// screen has either). The text is never cut: while the field is only shown
// (key 255, and on return) the end of what it holds is in view; while it is
// edited the view scrolls sideways so that the cursor stays in it. With the
// cursor after the last position, the view shows one character fewer and a
// blank cell for the cursor.
void editField(const Bytes& allowed, Bytes& text, int mousePresent, int& mouseRow, int& mouseColumn,
               int fillChar, int row, int column, KeyCode& key, int attr, int viewWidth = 0);

}  // namespace swaptex
