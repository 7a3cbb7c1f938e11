/*
 * Keeps the one console state and changes it through cursor, window and cell operations. Text goes
 * through putCell, which drops what lies off the screen, while the cursor wraps and scrolls inside
 * the text window. Writes end in noteScreenWrite, which presents the store only when a frame is
 * due; refreshScreen presents it at once. Colour, cursor and window changes alone present nothing
 * and show with the next frame.
 */
#include "platform/console.h"

#include <algorithm>
#include <cstring>

#include "platform/backend.h"

namespace swaptex {

namespace {

ConsoleState theConsole;
// Far enough in the past that the first write with a backend is due at once.
double lastPresent = -1e9;
bool framesHeld = false;
constexpr double kPresentInterval = 1.0 / 60.0;

std::uint8_t currentAttribute() {
  const ConsoleState& c = theConsole;
  // Background in the high four bits, foreground in the low: 7 on 1 gives 0x17.
  return static_cast<std::uint8_t>(((c.background & 15) << 4) | (c.foreground & 15));
}

bool onScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
}

void putCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  if (!onScreen(row, column)) return;
  const int at = cellOffset(row, column);
  theConsole.cells[at] = character;
  theConsole.cells[at + 1] = attribute;
}

void scrollWindowUp() {
  const TextWindow& w = theConsole.window;
  const int width = (w.right - w.left + 1) * 2;
  // Top to bottom, so each row is copied up before it is overwritten itself. Only the window's
  // columns move; cells beside it stay.
  for (int row = w.top; row < w.bottom; ++row) {
    std::memmove(&theConsole.cells[cellOffset(row, w.left)],
                 &theConsole.cells[cellOffset(row + 1, w.left)], width);
  }
  const std::uint8_t attribute = currentAttribute();
  for (int column = w.left; column <= w.right; ++column) putCell(w.bottom, column, ' ', attribute);
}

// The cursor goes to the first column of the next row, scrolling the window
// when it would leave the bottom row.
void advanceLine() {
  ConsoleState& c = theConsole;
  c.wrapPending = false;
  c.cursorColumn = c.window.left;
  // Only the bottom row and the one just below it scroll. With bottom 10, rows 10 and 11 scroll
  // and end on 10, while row 12 goes on to 13, outside the window, and stops at the screen's last
  // row.
  if (c.cursorRow >= c.window.bottom && c.cursorRow <= c.window.bottom + 1) {
    scrollWindowUp();
    c.cursorRow = c.window.bottom;
  } else {
    c.cursorRow = std::min(c.cursorRow + 1, kScreenRows);
  }
}

int clampTo(int value, int low, int high) {
  return std::max(low, std::min(value, high));
}

}  // namespace

ConsoleState& console() {
  return theConsole;
}

void resetConsole() {
  theConsole = ConsoleState{};
  // A fresh state has zeroed cells, which would be character 0 in black on black, so blanks in
  // attribute 7 are filled in.
  for (int at = 0; at < kCellStoreBytes; at += 2) {
    theConsole.cells[at] = ' ';
    theConsole.cells[at + 1] = 7;
  }
  lastPresent = -1e9;
  framesHeld = false;
}

void clearScreen() {
  ConsoleState& c = theConsole;
  const std::uint8_t attribute = currentAttribute();
  for (int row = c.window.top; row <= c.window.bottom; ++row) {
    for (int column = c.window.left; column <= c.window.right; ++column) {
      putCell(row, column, ' ', attribute);
    }
  }
  c.cursorRow = c.window.top;
  c.cursorColumn = c.window.left;
  c.wrapPending = false;
  noteScreenWrite();
}

void setColourPair(int foreground, int background) {
  theConsole.foreground = foreground & 15;
  theConsole.background = background & 15;
}

void moveCursor(int row, int column) {
  // Far-off coordinates are kept within reach so that arithmetic on them
  // stays harmless; writes outside the screen are dropped.
  theConsole.cursorRow = clampTo(row, -1000, 1000);
  theConsole.cursorColumn = clampTo(column, -1000, 1000);
  // A wrap left pending from the old place would send the next character to a new line instead of
  // here.
  theConsole.wrapPending = false;
}

void setCursorVisible(bool on) {
  theConsole.cursorVisible = on;
}

void setCursorShape(int firstLine, int lastLine) {
  theConsole.cursorFirstLine = firstLine;
  theConsole.cursorLastLine = lastLine;
}

int cursorRow() {
  return theConsole.cursorRow;
}
int cursorColumn() {
  return theConsole.cursorColumn;
}

void writeText(const Bytes& text) {
  ConsoleState& c = theConsole;
  const std::uint8_t attribute = currentAttribute();
  for (const char byte : text) {
    if (c.wrapPending) advanceLine();
    putCell(c.cursorRow, c.cursorColumn, static_cast<std::uint8_t>(byte), attribute);
    // The cursor stays on the last column until another character comes. A cursor already right of
    // the window also wraps after one character.
    if (c.cursorColumn >= c.window.right) {
      c.wrapPending = true;
    } else {
      ++c.cursorColumn;
    }
  }
  if (c.echoToDevice && backendInstalled()) backend().echoText(text, attribute);
  noteScreenWrite();
}

void newLine() {
  advanceLine();
  if (theConsole.echoToDevice && backendInstalled()) backend().echoNewLine();
  noteScreenWrite();
}

void setTextWindow(int top, int left, int bottom, int right) {
  TextWindow w;
  w.top = clampTo(top, 1, kScreenRows);
  // Clamped from the top just set, so a window always has at least one row: top 10 with bottom 5
  // becomes 10 to 10. The columns work the same way.
  w.bottom = clampTo(bottom, w.top, kScreenRows);
  w.left = clampTo(left, 1, kScreenColumns);
  w.right = clampTo(right, w.left, kScreenColumns);
  theConsole.window = w;
  theConsole.wrapPending = false;
}

int charAt(int row, int column) {
  if (!onScreen(row, column)) return 0;
  return theConsole.cells[cellOffset(row, column)];
}

int attributeAt(int row, int column) {
  if (!onScreen(row, column)) return 0;
  return theConsole.cells[cellOffset(row, column) + 1];
}

Bytes readCells(int offset, int count) {
  // In long: offset + count may pass the range of int.
  const long begin = std::clamp<long>(offset, 0, kCellStoreBytes);
  // The result is cut to the store's 4000 bytes and may be shorter than count: offset 3998 with
  // count 10 gives 2 bytes, offset -4 with count 10 gives 6.
  const long end =
      std::clamp<long>(static_cast<long>(offset) + std::max(count, 0), begin, kCellStoreBytes);
  return Bytes(reinterpret_cast<const char*>(theConsole.cells.data()) + begin,
               static_cast<std::size_t>(end - begin));
}

void writeCells(int offset, const Bytes& bytes) {
  const long size = static_cast<long>(bytes.size());
  const long begin = std::max<long>(offset, 0);
  const long end = std::min<long>(static_cast<long>(offset) + size, kCellStoreBytes);
  if (begin < end) {
    // Bytes before the store are skipped in the source too: offset -2 with 6 bytes copies the last
    // 4 to the start.
    std::memcpy(theConsole.cells.data() + begin, bytes.data() + (begin - offset),
                static_cast<std::size_t>(end - begin));
  }
  noteScreenWrite();
}

void refreshScreen() {
  if (!backendInstalled()) return;
  backend().present(theConsole);
  // Taken after presenting, so a slow device still leaves a full interval before the next frame.
  lastPresent = backend().monotonicSeconds();
}

void noteScreenWrite() {
  if (screenFrameDue()) refreshScreen();
}

void holdFrames(bool held) {
  framesHeld = held;
}

bool screenFrameDue() {
  // The installed test must come before backend(), which aborts when there is none.
  return !framesHeld && backendInstalled() &&
         backend().monotonicSeconds() - lastPresent >= kPresentInterval;
}

}  // namespace swaptex
