/*
 * Opens a framed box of items under the menu bar, lets keys or the pointer choose one, and puts
 * the screen back. Pointer input is sorted by where it falls and then mostly turned into the key
 * that does the same, so one chain of branches does the closing. A choice leaves its text in
 * choice; a choice and Esc both set barColumn to kInteractiveMode. A move to another bar item
 * leaves choice empty and barColumn alone, and changes barItem, which tells the caller which menu
 * to open next.
 */
#include "menus/pull_down_menu.h"

#include <algorithm>

#include "menus/help_viewer.h"
#include "menus/hot_keys.h"
#include "menus/menu_bar.h"
#include "mouse/mouse.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/tones.h"
#include "ui/machine.h"
#include "ui/user_input.h"

namespace swaptex {

namespace {

constexpr int kHelpLineRow = 25;
constexpr int kHelpLineColumn = 10;
constexpr int kHelpLineWidth = 60;
// Closing clears only the middle of the help line.
constexpr int kHelpClearColumn = 15;
constexpr int kHelpClearWidth = 50;

constexpr int kHelpWindowTop = 7;
constexpr int kHelpWindowLeft = 16;
constexpr int kHelpWindowBottom = 18;
constexpr int kHelpWindowRight = 64;
constexpr std::size_t kHelpNameLength = 8;
// The caller gives black on black for the help window; it is shown in
// yellow text on a blue window with a bright white frame instead.
constexpr int kReadableHelpTextColour = kYellow;
constexpr int kReadableHelpWindowAttr = kWhiteOnBlue;

// The left and right characters overwrite the frame's side cells in the separator's row; middle
// fills all the cells between.
struct SeparatorCharacters {
  char left, middle, right;
};

// The line joins the box frame that drawWindow draws in that style.
SeparatorCharacters separatorCharacters(FrameStyle style) {
  // Only the side lines of the frame matter to the joints, so a style that is double just across
  // goes with the single one.
  switch (style) {
    case kSingleFrame:
    case kDoubleHorizontalFrame:
      return {'\xC3', '\xC4', '\xB4'};
    case kDoubleFrame:
    case kDoubleVerticalFrame:
      return {'\xC7', '\xC4', '\xB6'};
    default:
      return {' ', ' ', ' '};
  }
}

// An underscore anywhere in the text makes the item a separator, so an item meant to be chosen
// must not contain one.
bool isSeparator(const Bytes& item) {
  return item.find('_') != Bytes::npos;
}

bool isBlankCell(int row, int column) {
  const int c = charAt(row, column);
  return c == ' ' || c == 0;
}

// Text too long is cut, and an odd blank goes to the right: "Exit" in a width of 9 gets 2 blanks
// before and 3 after. The full width is returned so that writing it covers a longer text left
// there.
Bytes centred(const Bytes& text, int width) {
  const Bytes cut = text.substr(0, static_cast<std::size_t>(width));
  const int before = (width - static_cast<int>(cut.size())) / 2;
  Bytes line = Bytes(static_cast<std::size_t>(before), ' ') + cut;
  line.resize(static_cast<std::size_t>(width), ' ');
  return line;
}

}  // namespace

// Blanks go before the cut, so they don't use up the eight characters: "Save @all files" gives
// "SAVEALLF.HLP".
Bytes helpFileName(const Bytes& item) {
  Bytes name = withoutHotKeyMarks(item);
  std::erase(name, ' ');
  name = cp437UpperCase(name);
  if (name.size() > kHelpNameLength) name.resize(kHelpNameLength);
  return name + ".HLP";
}

// Works from the characters on the screen, not from the item table. An item is a run of cells
// without blanks, so the number agrees with menuBar's only when the bar texts have no spaces in
// them and the gap is at least 1. On a row that is all blank, column stays and the number is 0.
void barItemAt(int row, int& column, int& itemNumber) {
  if (isBlankCell(row, column)) {
    // Nearest text first, one column further on each side at a time, the
    // right side winning a tie.
    for (int distance = 1; distance < 2 * kScreenColumns; ++distance) {
      const int rightColumn = column + distance;
      const int leftColumn = column - distance;
      if (rightColumn >= 1 && rightColumn <= kScreenColumns && !isBlankCell(row, rightColumn)) {
        column = rightColumn;
        break;
      }
      if (leftColumn >= 1 && leftColumn <= kScreenColumns && !isBlankCell(row, leftColumn)) {
        column = leftColumn;
        break;
      }
    }
  }
  itemNumber = 0;
  const int last = std::min(column, kScreenColumns);
  // Counts the starts of runs up to the column. With " File Edit", column 6 has become 7 by now,
  // and runs start at 2 and 7, so the item is 2.
  for (int c = 1; c <= last; ++c) {
    if (!isBlankCell(row, c) && (c == 1 || isBlankCell(row, c - 1))) ++itemNumber;
  }
}

void pullDownMenu(const TextTable& items, const TextTable& helpTexts, Bytes& choice,
                  const Bytes& barImage, const TextTable& barItems, int& barColumn, int& barItem,
                  const PullDownMenuOptions& options) {
  choice.clear();
  if (options.mousePresent) mouseHide();
  const int count = tableCount(items);
  if (count == 0) {
    // Nothing to open: the call ends as on Esc.
    barColumn = kInteractiveMode;
    return;
  }
  int normalFg = 0, normalBg = 0, highFg = 0, highBg = 0;
  splitAttribute(options.normalAttr, normalFg, normalBg);
  splitAttribute(options.highlightAttr, highFg, highBg);
  const Bytes helpFiles = helpDirectory();
  const SeparatorCharacters separator = separatorCharacters(options.frameStyle);

  int widest = 0;
  for (int k = 1; k <= count; ++k) {
    widest = std::max(widest, static_cast<int>(withoutHotKeyMarks(items[k]).size()));
  }
  const int top = options.barRow + 1;
  // Item k stands in row top + k: with the bar in row 1 and three items, the frame is in rows 2
  // and 6 and the items are in 3 to 5.
  const int bottom = top + count + 1;
  int left = barColumn;
  // Keeps the box and its shadow off the last column.
  const int reach = (options.shadow == kShadow ? 5 : 3) + widest + 1;
  // With a widest item of 10 and a shadow, reach is 16: a left edge of 63 stays, while 64 or more
  // becomes 64, which puts the right edge in column 77.
  if (reach + left >= kScreenColumns) left = kScreenColumns - reach;
  const int right = left + widest + 3;
  const int interior = widest + 2;

  // Must come before the window is drawn, since this is what the end of the call puts back.
  const SavedRegion region = saveScreenRegion(top, left, bottom, right, options.shadow);
  drawWindow("", top, left, bottom, right, options.normalAttr, options.shadow, options.frameStyle);
  int sel = 1;
  bool helpLineShown = false;

  const auto helpTextOf = [&](int k) {
    // The table of help texts may be shorter than that of the items; those beyond it have no help
    // line.
    return static_cast<std::size_t>(k) < helpTexts.size() ? helpTexts[k] : Bytes();
  };
  const auto drawItems = [&] {
    if (options.mousePresent) mouseHide();
    for (int k = 1; k <= count; ++k) {
      const int row = top + k;
      const Bytes& item = items[k];
      Bytes line(" ");
      line += withoutHotKeyMarks(item);
      line.resize(std::max(line.size(), static_cast<std::size_t>(interior)), ' ');
      const int at = hotKeyIndex(item);
      if (k == sel) {
        writeAt(row, left + 1, line, highFg, highBg);
        const Bytes help = helpTextOf(k);
        if (!help.empty()) {
          writeAt(kHelpLineRow, kHelpLineColumn, centred(help, kHelpLineWidth), normalFg, normalBg);
          helpLineShown = true;
        }
      } else if (at >= 0) {
        writeAt(row, left + 1, line, normalFg, normalBg);
        // The 2 is for the frame and the blank before the text. With left at 5, "E@xit" has its E
        // in column 7 and its marked x in 8.
        writeAt(row, left + 2 + at, Bytes(1, hotKeyOf(item)), options.hotKeyColour, normalBg);
      } else if (isSeparator(item)) {
        const Bytes rule = separator.left +
                           Bytes(static_cast<std::size_t>(interior), separator.middle) +
                           separator.right;
        writeAt(row, left, rule, normalFg, normalBg);
      } else {
        writeAt(row, left + 1, line, normalFg, normalBg);
      }
    }
  };
  const auto choose = [&](int k) {
    choice = withoutHotKeyMarks(items[k]);
    barColumn = kInteractiveMode;
  };
  const auto showHelpFile = [&] {
    // Built anew for each F1, because viewHelpFile replaces the path it is given with the file's
    // text.
    Bytes path = helpFiles + helpFileName(items[sel]);
    int textColour = options.helpTextColour;
    int windowAttr = options.helpWindowAttr;
    if (textColour == 0 && windowAttr == 0) {
      textColour = kReadableHelpTextColour;
      windowAttr = kReadableHelpWindowAttr;
    }
    viewHelpFile(path, options.mousePresent, textColour, kHelpWindowTop, kHelpWindowLeft,
                 kHelpWindowBottom, kHelpWindowRight, windowAttr, options.shadow,
                 options.frameStyle);
  };

  // Where the pointer is, for what the left button does there.
  enum class Spot { Nothing, Item, SelectedItem, OtherBarItem, Outside };
  const auto spotAt = [&](int row, int column) {
    // The frame itself is not inside, so a click on it counts as outside and closes the menu.
    if (row > top && row < bottom && column > left && column < right) {
      const int k = row - top;
      if (k == sel) return Spot::SelectedItem;
      return isSeparator(items[k]) ? Spot::Nothing : Spot::Item;
    }
    if (row == options.barRow) {
      int item = 0;
      // A gap in the bar counts as its nearest item. The move of column stays in this lambda's own
      // copy.
      barItemAt(row, column, item);
      return item != 0 && item != barItem ? Spot::OtherBarItem : Spot::Nothing;
    }
    return Spot::Outside;
  };
  // A press on an item selects it and one on another bar item opens that
  // menu; a click on the selected item chooses it, one outside closes.
  InputWait waiting;
  waiting.mousePresent = options.mousePresent;
  // Judged by sel as it stands at the time: once a press has selected an item, that item takes a
  // click, which chooses it.
  waiting.pointerUse = [&](int row, int column) {
    switch (spotAt(row, column)) {
      case Spot::Item:
      case Spot::OtherBarItem:
        return PointerUse::Press;
      case Spot::SelectedItem:
      case Spot::Outside:
        return PointerUse::Click;
      case Spot::Nothing:
        break;
    }
    return PointerUse::Ignore;
  };

  drawItems();
  bool done = false;
  while (!done) {
    const UserInput input = nextUserInput(waiting);
    KeyCode code = input.key;
    if (input.kind != UserInput::Kind::Key) {
      const Spot spot = spotAt(input.row, input.column);
      if (spot == Spot::Item) {
        sel = input.row - top;
        drawItems();
        continue;
      }
      mouseHide();
      if (spot == Spot::OtherBarItem) {
        int column = input.column;
        // Leaves the loop with barColumn untouched, as Left and Right do, so the caller can tell
        // this from Esc.
        barItemAt(input.row, column, barItem);
        choice.clear();
        break;
      }
      code = spot == Spot::SelectedItem ? kKeyEnter : kKeyEsc;
    }

    if (code == kKeyEnter) {
      choose(sel);
      done = true;
    } else if (code == kKeyEsc) {
      choice.clear();
      barColumn = kInteractiveMode;
      done = true;
    } else if (code == kKeyF1) {
      showHelpFile();
    } else if (code == kKeyHome) {
      sel = 1;
    } else if (code == kKeyEnd) {
      sel = count;
    } else if (code == kKeyUp || code == kKeyDown) {
      // One separator is stepped over; two in a row are not.
      const int step = code == kKeyUp ? -1 : 1;
      // The wrap is inside the loop, so a separator at either end is stepped over too. With a
      // separator second of three, Down from 1 passes 2 and stops at 3.
      for (int i = 0; i < 2; ++i) {
        sel += step;
        if (sel < 1) sel = count;
        if (sel > count) sel = 1;
        if (!isSeparator(items[sel])) break;
      }
    } else if (code == kKeyLeft || code == kKeyRight) {
      // May leave 0 or one more than the last bar item; menuBar wraps such a number when it
      // highlights.
      barItem += code == kKeyLeft ? -1 : 1;
      choice.clear();
      done = true;
    } else if (const unsigned char alt = altLetter(code); alt != 0) {
      // As from the bar: the last match wins, and the open menu stays open.
      const std::vector<int> found = itemsWithHotKey(barItems, alt);
      // The letter of the menu already open does nothing, without a beep.
      if (found.empty()) {
        beep();
      } else if (found.back() != barItem) {
        barItem = found.back();
        choice.clear();
        done = true;
      }
    } else if ((code >= 32 && code <= 90) || (code >= 97 && code <= 122)) {
      // The typed character is put in capitals here because itemsWithHotKey does so only for the
      // items' letters. No match is passed over in silence.
      const std::vector<int> found =
          itemsWithHotKey(items, cp437UpperCase(static_cast<unsigned char>(code)));
      if (!found.empty()) {
        choose(found.front());  // the first match wins
        done = true;
      }
    } else {
      beep();
    }
    if (!done) drawItems();
  }

  if (options.mousePresent) mouseHide();
  restoreScreenRegion(region, top, left);
  // Puts back the bar without its highlight, since menuBar takes the image only while no item is
  // highlighted. An empty image leaves the bar as it is.
  if (!barImage.empty()) writeCells(kRowBytes * (options.barRow - 1), barImage);
  if (helpLineShown) {
    writeAt(kHelpLineRow, kHelpClearColumn, Bytes(kHelpClearWidth, ' '), normalFg, normalBg);
  }
}

}  // namespace swaptex
