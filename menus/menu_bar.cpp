#include "menus/menu_bar.h"

#include <vector>

#include "mouse/mouse.h"
#include "platform/keyboard.h"
#include "platform/tones.h"
#include "ui/screen.h"

namespace swaptex {

namespace {

constexpr int kDrawOnlyMode = 99;
constexpr int kTooBigRow = 12;
constexpr int kTooBigColumn = 27;
constexpr int kTooBigForeground = 0;
constexpr int kTooBigBackground = 7;
// Alt + letter arrives as minus the letter key's scan code, Q 16 to M 50.
constexpr KeyCode kAltFirst = -50;
constexpr KeyCode kAltLast = -16;

Bytes withoutHotKeyMarks(const Bytes& item) {
  Bytes shown;
  for (const char c : item) {
    if (c != '@') shown += c;
  }
  return shown;
}

// The letter that an Alt + letter code stands for, 0 for none.
unsigned char altLetter(KeyCode code) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letterScanCode(letter) == -code) return static_cast<unsigned char>(letter);
  }
  return 0;
}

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

  if (gap * (count + 1) + totalWidth > kScreenColumns) {
    writeAt(kTooBigRow, kTooBigColumn, "Horizontal Menu is too big", kTooBigForeground,
            kTooBigBackground);
    return;
  }

  if (count == 0) {
    // Nothing to choose: never wait, answer as after a cancel.
    if (mode >= 0) {
      if (mode == 0 || mode == kDrawOnlyMode) {
        writeAt(row, 1, Bytes(kScreenColumns, ' '), normalFg, normalBg);
      }
      selected = 0;
      mode = 0;
    }
    return;
  }

  bool done = false;
  int sel = 0;
  if (mode == 0) {
    selected = 0;
  } else if (mode == kDrawOnlyMode) {
    mode = 0;
    done = true;
  } else {
    done = true;
    if (mode > 0) {
      sel = selected;
      if (sel > count) sel = 1;
      if (sel < 1) sel = count;
    }
  }
  if (mode == 0) writeAt(row, 1, Bytes(kScreenColumns, ' '), normalFg, normalBg);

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
        const std::size_t at = items[k].find('@');
        if (at != Bytes::npos && at + 1 < items[k].size()) {
          writeAt(row, column + static_cast<int>(at), Bytes(1, items[k][at + 1]), hotFg, normalBg);
        }
      }
      column += static_cast<int>(shown[k].size()) + gap;
    }
    // The bar row and the row under it, as the pull-down menu puts them back.
    if (sel == 0 && hotKeysOn == 0) barImage = readCells(kRowBytes * (row - 1), kRowBytes * row);
  };
  const auto cancel = [&] {
    sel = 0;
    selected = 0;
    mode = 0;
    hotKeysOn = 0;
    done = true;
  };
  const auto hotKeySearch = [&](unsigned char letter) {
    bool found = false;
    for (int k = 1; k <= count; ++k) {
      const std::size_t at = items[k].find('@');
      if (at == Bytes::npos || at + 1 >= items[k].size()) continue;
      if (upperCaseByte(static_cast<unsigned char>(items[k][at + 1])) == letter) {
        sel = k;  // the search goes on: the last match wins
        found = true;
      }
    }
    done = true;
    if (!found) {
      cancel();
      beep();
    }
  };

  drawBar();
  while (!done) {
    bool clicked = false;
    while (!keyWaiting()) {
      if (!mousePresent) continue;
      mouseShow();
      int rightDown = 0, leftDown = 0, pointerRow = 0, pointerColumn = 0;
      mouseStatus(rightDown, leftDown, pointerRow, pointerColumn);
      if (!leftDown || pointerRow != row) continue;
      for (int k = 1; k <= count && !clicked; ++k) {
        if (pointerColumn >= columns[k] &&
            pointerColumn < columns[k] + static_cast<int>(shown[k].size())) {
          sel = k;
          clicked = true;
        }
      }
      if (clicked) break;
    }
    if (clicked) {
      done = true;
    } else {
      const KeyCode code = readKeyCode();
      const unsigned char alt = code >= kAltFirst && code <= kAltLast ? altLetter(code) : 0;
      if (alt != 0) {
        hotKeySearch(alt);
      } else if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')) {
        hotKeySearch(upperCaseByte(static_cast<unsigned char>(code)));
      } else if (code == kKeyLeft) {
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
    drawBar();
  }
}

}  // namespace swaptex
