// The text console: an 80x25 cell store with a cursor, a colour pair and a
// text window. Every write lands in the cell store first; the active backend
// shows the store on its device when the program waits, sleeps, or has been
// writing for a while.
#pragma once

#include <array>
#include <cstdint>

#include "platform/bytes.h"

namespace swaptex {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
inline constexpr int kRowBytes = kScreenColumns * 2;
inline constexpr int kCellStoreBytes = kScreenRows * kRowBytes;

struct TextWindow {
  int top = 1;
  int left = 1;
  int bottom = kScreenRows;
  int right = kScreenColumns;
};

struct ConsoleState {
  // Row by row, two bytes a cell: character, then attribute.
  std::array<std::uint8_t, kCellStoreBytes> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = true;
  int cursorFirstLine = 11;  // scan lines of the cursor shape: 0,13 block; 11,12 underline
  int cursorLastLine = 12;
  int foreground = 7;
  int background = 0;
  TextWindow window;
  // Set after a character lands in the window's last column; the next
  // character first moves to the following row. Keeps a fill of the very
  // last cell from scrolling the window.
  bool wrapPending = false;
  // Whether the mouse pointer is drawn over the cells (the mouse layer's
  // visibility count is 0). The pointer never enters the cell store.
  bool pointerShown = false;
  // While set, text and line breaks also go to the device as they are, for
  // the start-up report that stays on the terminal after the program ends.
  bool echoToDevice = false;
};

// The machine's one console.
ConsoleState& console();
// Blank screen in light grey on black, cursor home, whole-screen window.
void resetConsole();

inline int cellOffset(int row, int column) {
  return (row - 1) * kRowBytes + (column - 1) * 2;
}

void clearScreen();
void setColourPair(int foreground, int background);
void moveCursor(int row, int column);
void setCursorVisible(bool on);
void setCursorShape(int firstLine, int lastLine);
int cursorRow();
int cursorColumn();
void writeText(const Bytes& text);
void newLine();
void setTextWindow(int top, int left, int bottom, int right);
// The character shown at (row, column); 0 outside the screen.
int charAt(int row, int column);
// The attribute at (row, column); 0 outside the screen.
int attributeAt(int row, int column);
Bytes readCells(int offset, int count);
void writeCells(int offset, const Bytes& bytes);

// Show the cell store on the device now if it changed (called where the
// program waits), or at most about 60 times a second while it works.
void refreshScreen();
void noteScreenWrite();
// While held, writes never bring the device up to date on their own: for a
// screen made in steps, which the user must not see half made.
void holdFrames(bool held);
// True when the next write would bring the device up to date: a caller with
// much to write can write only what that frame will show.
bool screenFrameDue();

}  // namespace swaptex
