/*
 * Draws framed windows straight into the console's cells and keeps what lay under them. A caller
 * saves the region, draws the window over it, and later restores the region at the same top and
 * left. Saving and drawing need the same rectangle and shadow value, or shaded cells stay behind.
 * Rows and columns count from 1, and cells off the screen are skipped one by one, so a window may
 * hang over an edge.
 */
#include "ui/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace swaptex {

namespace {

struct FrameCharacters {
  char topLeft, titleLeft, titleRight, topRight, vertical, bottomLeft, horizontal, bottomRight;
};

// The values in each return follow the field order of FrameCharacters, so the two must change
// together. An unknown style gives spaces, but the frame still takes up its cells.
FrameCharacters frameCharacters(FrameStyle style) {
  switch (style) {
    case kSingleFrame:
      return {'\xDA', '\xB4', '\xC3', '\xBF', '\xB3', '\xC0', '\xC4', '\xD9'};
    case kDoubleFrame:
      return {'\xC9', '\xB5', '\xC6', '\xBB', '\xBA', '\xC8', '\xCD', '\xBC'};
    case kDoubleHorizontalFrame:
      return {'\xD5', '\xB5', '\xC6', '\xB8', '\xB3', '\xD4', '\xCD', '\xBE'};
    case kDoubleVerticalFrame:
      return {'\xD6', '\xB4', '\xC3', '\xB7', '\xBA', '\xD3', '\xC4', '\xBD'};
    default:
      return {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  }
}

// Writes text on one row from column, clipped to the screen; never wraps.
void writeRow(int row, int column, const Bytes& text, std::uint8_t attribute) {
  if (row < 1 || row > kScreenRows) return;
  ConsoleState& c = console();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long col = column + static_cast<long>(i);
    if (col < 1 || col > kScreenColumns) continue;
    const int at = cellOffset(row, static_cast<int>(col));
    c.cells[at] = static_cast<std::uint8_t>(text[i]);
    c.cells[at + 1] = attribute;
  }
}

// Only the attribute byte changes, so the characters under a shadow stay.
void shadeCell(int row, int column) {
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) return;
  console().cells[cellOffset(row, column) + 1] = kShadowAttribute;
}

// A negative count gives an empty string; drawWindow relies on this when a title is wider than the
// window.
Bytes repeated(char c, int times) {
  return Bytes(static_cast<std::size_t>(std::max(times, 0)), c);
}

}  // namespace

void splitAttribute(int attribute, int& foreground, int& background) {
  // The low four bits are the foreground, the rest the background: 31 gives 15 and 1.
  foreground = attribute & 15;
  background = (attribute - foreground) / 16;
}

void drawWindow(const Bytes& title, int top, int left, int bottom, int right, int attribute,
                int shadow, FrameStyle frameStyle) {
  int foreground = 0;
  int background = 0;
  splitAttribute(attribute, foreground, background);
  setColourPair(foreground, background);
  const auto colours = static_cast<std::uint8_t>(attributeOf(foreground & 15, background & 15));
  const FrameCharacters f = frameCharacters(frameStyle);
  const int inner = right - left - 1;

  Bytes edge;
  if (title.empty()) {
    edge = f.topLeft + repeated(f.horizontal, inner) + f.topRight;
  } else {
    const Bytes spaced = " " + title + " ";
    // The 2 is for the title's two end characters. With left 10, right 31 and a five-letter title,
    // inner is 20 and free is 20 - 9 = 11, so a is 5 and b is 6: an odd cell goes to the right.
    const int free = inner - (static_cast<int>(spaced.size()) + 2);
    const int a = free / 2;
    const int b = free - a;
    edge = f.topLeft + repeated(f.horizontal, a) + f.titleLeft + spaced + f.titleRight +
           repeated(f.horizontal, b) + f.topRight;
    // A title too long for the window is cut so the edge keeps its width.
    const std::size_t width = static_cast<std::size_t>(std::max(inner, 0) + 2);
    if (edge.size() > width) edge = edge.substr(0, width - 1) + f.topRight;
  }
  writeRow(top, left, edge, colours);
  const Bytes middle = f.vertical + repeated(' ', inner) + f.vertical;
  for (int row = top + 1; row <= bottom - 1; ++row) writeRow(row, left, middle, colours);
  writeRow(bottom, left, f.bottomLeft + repeated(f.horizontal, inner) + f.bottomRight, colours);

  if (shadow == kShadow) {
    setColourPair(kDarkGrey, kBlack);
    for (int row = top + 1; row <= bottom + 1; ++row) {
      shadeCell(row, right + 1);
      shadeCell(row, right + 2);
    }
    for (int column = left + 2; column <= right + 1; ++column) shadeCell(bottom + 1, column);
  }
  moveCursor(bottom, right + 1);
  setCursorVisible(false);
  noteScreenWrite();
}

SavedRegion saveScreenRegion(int top, int left, int bottom, int right, int shadow) {
  // Takes in exactly the cells that drawWindow shades.
  if (shadow == kShadow) {
    right += 2;
    bottom += 1;
  }
  // A row holds at most a screen's width, so the header always has 3 digits.
  right = std::min(right, left + kScreenColumns - 1);
  const int cells = std::max(right - left + 1, 0);
  const int bytesPerRow = cells * 2;
  char header[16];
  std::snprintf(header, sizeof header, "%3d", bytesPerRow);
  SavedRegion region(header);
  const ConsoleState& c = console();
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      // Cells off the screen still add two bytes, which keeps all rows equally long; the restore
      // finds rows by that length.
      if (row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns) {
        const int at = cellOffset(row, column);
        region += static_cast<char>(c.cells[at]);
        region += static_cast<char>(c.cells[at + 1]);
      } else {
        region += " \x07";  // off the screen: nothing to keep
      }
    }
    region += '\xFF';
  }
  return region;
}

void restoreScreenRegion(const SavedRegion& region, int top, int left) {
  if (region.size() < 3) return;
  const int bytesPerRow = std::atoi(region.substr(0, 3).c_str());
  if (bytesPerRow <= 0) return;
  // The extra byte is the closing 255. Rows are counted by length and not by looking for that
  // byte, since a cell can hold 255 too.
  const int rows =
      static_cast<int>((region.size() - 3) / static_cast<std::size_t>(bytesPerRow + 1));
  const int cells = bytesPerRow / 2;
  // Only the columns that fall on the screen are copied, one block per row.
  const int firstColumn = std::max(left, 1);
  const int lastColumn = std::min(left + cells - 1, kScreenColumns);
  ConsoleState& c = console();
  for (int k = 0; k < rows; ++k) {
    const int row = top + k;
    if (row < 1 || row > kScreenRows || firstColumn > lastColumn) continue;
    // Skips the header, k whole rows and two bytes for each column left of the screen. With 48
    // bytes per row, left -1 and k 2, that is 3 + 2 * 49 + 2 * 2 = 105.
    const std::size_t from =
        3 + static_cast<std::size_t>(k) * static_cast<std::size_t>(bytesPerRow + 1) +
        static_cast<std::size_t>(firstColumn - left) * 2;
    std::memcpy(&c.cells[cellOffset(row, firstColumn)], region.data() + from,
                static_cast<std::size_t>(lastColumn - firstColumn + 1) * 2);
  }
  noteScreenWrite();
}

}  // namespace swaptex
