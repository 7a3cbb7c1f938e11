/*
 * Counts the entries of 1-based tables, trims spaces, and writes clipped text through the
 * console's own cursor and text window.
 */
#include "ui/text.h"

namespace swaptex {

int tableCount(const TextTable& table) {
  int count = 0;
  while (static_cast<std::size_t>(count + 1) < table.size() && !table[count + 1].empty()) ++count;
  return count;
}

Bytes trimTrailingBlanks(const Bytes& text) {
  const auto end = text.find_last_not_of(' ');
  return end == Bytes::npos ? Bytes() : text.substr(0, end + 1);
}

Bytes trimLeadingBlanks(const Bytes& text) {
  const auto begin = text.find_first_not_of(' ');
  return begin == Bytes::npos ? Bytes() : text.substr(begin);
}

void writeAt(int row, int column, const Bytes& text, int foreground, int background) {
  setColourPair(foreground, background);
  setCursorVisible(false);
  // Only the part on the screen is written, and it never wraps.
  Bytes visible = text;
  int start = column;
  if (start < 1) {
    // Column -2 skips 3 characters, so "ABCDE" shows "DE" from column 1.
    const std::size_t skip = static_cast<std::size_t>(1 - start);
    visible = skip < visible.size() ? visible.substr(skip) : Bytes();
    start = 1;
  }
  if (row < 1 || row > kScreenRows || start > kScreenColumns) return;
  if (visible.size() > static_cast<std::size_t>(kScreenColumns - start + 1)) {
    visible.resize(static_cast<std::size_t>(kScreenColumns - start + 1));
  }
  // The window is opened to the full screen so that row and column count from the screen's corner,
  // then put back for the caller. When nothing is visible the return above comes first: the cursor
  // is hidden but not moved.
  const TextWindow saved = console().window;
  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  moveCursor(row, start);
  writeText(visible);
  console().window = saved;
  console().wrapPending = false;
}

}  // namespace swaptex
