/*
 * Draws a row of items and, if asked, waits until one is chosen or the choice is cancelled. The
 * incoming mode settles the starting highlight and whether to wait at all; each key or press then
 * changes sel, and the bar is drawn again. Results leave through that drawing: with an item
 * highlighted it overwrites mode with the item's column and selected with its number. What the
 * caller asked for in mode must therefore be read before the first draw.
 */
#include "menus/menu_bar.h"

#include <vector>

#include "menus/hot_keys.h"
#include "mouse/mouse.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/tones.h"
#include "ui/colours.h"
#include "ui/screen.h"
#include "ui/user_input.h"

namespace swaptex {

namespace {

constexpr int kTooBigRow = 12;
constexpr int kTooBigColumn = 27;
constexpr int kTooBigForeground = kBlack;
constexpr int kTooBigBackground = kLightGrey;
}  // namespace

void menuBar(const TextTable& items, Bytes& barImage, int& hotKeysOn, int mousePresent,
             int& selected, int hotKeyColour, int normalAttr, int highlightAttr, int row, int gap,
             int& mode) {
  int highFg = 0, highBg = 0, normalFg = 0, normalBg = 0;
  splitAttribute(highlightAttr, highFg, highBg);
  splitAttribute(normalAttr, normalFg, normalBg);
  const int count = tableCount(items);
  std::vector<Bytes> shown(static_cast<std::size_t>(count) + 1);
  int totalWidth = 0;
  for (int k = 1; k <= count; ++k) {
    shown[k] = withoutHotKeyMarks(items[k]);
    totalWidth += static_cast<int>(shown[k].size());
  }

  // A gap stands before each item and after the last: three items of 15 characters in all with a
  // gap of 2 need 2 * 4 + 15 = 23 columns. This return leaves mode and selected as they came.
  if (gap * (count + 1) + totalWidth > kScreenColumns) {
    writeAt(kTooBigRow, kTooBigColumn, "Horizontal Menu is too big", kTooBigForeground,
            kTooBigBackground);
    return;
  }

  if (count == 0) {
    // Nothing to choose: never wait, answer as after a cancel.
    if (mode >= 0) {
      if (mode == kInteractiveMode || mode == kDrawOnlyMode) {
        writeAt(row, 1, Bytes(kScreenColumns, ' '), normalFg, normalBg);
      }
      selected = 0;
      mode = kInteractiveMode;
    }
    return;
  }

  bool done = false;
  int sel = 0;
  if (mode == kInteractiveMode) {
    selected = 0;
  } else if (mode == kDrawOnlyMode) {
    // Set so that the row is blanked below as for a wait; done then keeps the loop from running.
    mode = kInteractiveMode;
    done = true;
  } else {
    done = true;
    if (mode > 0) {
      sel = selected;
      // Left and Right in the pull-down menu step the bar item without wrapping it. With 5 items,
      // 6 becomes 1 here and 0 becomes 5.
      if (sel > count) sel = 1;
      if (sel < 1) sel = count;
    }
  }
  if (mode == kInteractiveMode) writeAt(row, 1, Bytes(kScreenColumns, ' '), normalFg, normalBg);

  std::vector<int> columns(static_cast<std::size_t>(count) + 1);
  const auto drawBar = [&] {
    const int hotFg = hotKeysOn != 0 ? hotKeyColour : normalFg;
    if (mousePresent) mouseHide();
    int column = gap + 1;
    for (int k = 1; k <= count; ++k) {
      columns[k] = column;
      if (k == sel) {
        writeAt(row, column, shown[k], highFg, highBg);
        mode = column;
        selected = sel;
      } else {
        writeAt(row, column, shown[k], normalFg, normalBg);
        const int at = hotKeyIndex(items[k]);
        if (at >= 0) writeAt(row, column + at, Bytes(1, hotKeyOf(items[k])), hotFg, normalBg);
      }
      column += static_cast<int>(shown[k].size()) + gap;
    }
    // The bar row and the row under it, as the pull-down menu puts them back.
    if (sel == 0 && hotKeysOn == 0) barImage = readCells(kRowBytes * (row - 1), kRowBytes * row);
  };
  // With sel and hotKeysOn both 0, the draw that follows shows a plain bar and takes barImage
  // again.
  const auto cancel = [&] {
    sel = 0;
    selected = 0;
    mode = kInteractiveMode;
    hotKeysOn = 0;
    done = true;
  };
  const auto hotKeySearch = [&](unsigned char letter) {
    const std::vector<int> found = itemsWithHotKey(items, letter);
    done = true;
    if (found.empty()) {
      cancel();
      beep();
    } else {
      sel = found.back();  // the last match wins
    }
  };
  // The item whose text is at the column of the bar, 0 for none.
  const auto itemAt = [&](int column) {
    // Needs the columns the first draw fills in. A text of 4 at column 3 covers 3 to 6; the gaps
    // belong to no item.
    for (int k = 1; k <= count; ++k) {
      if (column >= columns[k] && column < columns[k] + static_cast<int>(shown[k].size())) return k;
    }
    return 0;
  };

  // A press on an item's text chooses it at once.
  InputWait waiting;
  waiting.mousePresent = mousePresent;
  waiting.pointerUse = [&](int pointerRow, int pointerColumn) {
    return pointerRow == row && itemAt(pointerColumn) != 0 ? PointerUse::Press : PointerUse::Ignore;
  };

  drawBar();
  while (!done) {
    const UserInput input = nextUserInput(waiting);
    if (input.kind == UserInput::Kind::Press) {
      sel = itemAt(input.column);
      done = true;
    } else {
      const KeyCode code = input.key;
      const unsigned char alt = altLetter(code);
      if (alt != 0) {
        hotKeySearch(alt);
      } else if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) {
        hotKeySearch(cp437UpperCase(static_cast<unsigned char>(code)));
      } else if (code == kKeyLeft) {
        // From no highlight (0) Left goes to the last item, and Right to the first.
        sel = sel <= 1 ? count : sel - 1;
      } else if (code == kKeyRight) {
        sel = sel >= count ? 1 : sel + 1;
      } else if (code == kKeyEnter) {
        if (sel != 0) done = true;
      } else if (code == kKeyEsc) {
        cancel();
      } else {
        cancel();
        beep();
      }
    }
    // Also runs once done is set, or the final choice would not reach mode and selected.
    drawBar();
  }
}

}  // namespace swaptex
