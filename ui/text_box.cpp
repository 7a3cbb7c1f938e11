/*
 * Shows a table of lines in a framed box and puts the screen back afterwards. The size comes from
 * the longest line, then the position is settled, the region saved, and the frame, close box and
 * lines drawn in that order. The box then stays for a fixed delay or until input ends it. The
 * region is saved before anything is drawn and restored at the same top and left.
 */
#include "ui/text_box.h"

#include <algorithm>
#include <cmath>

#include "mouse/mouse.h"
#include "platform/timing.h"
#include "ui/buttons.h"
#include "ui/user_input.h"

namespace swaptex {

namespace {

// The close box moves to the bottom edge unless the top edge has this much
// room besides the title.
constexpr int kCloseBoxRoom = 18;

// Stays until a key or a click on the close box's ■ or anywhere outside the
// box; clicks inside the box do nothing.
void waitForKeyOrClick(int mousePresent, int top, int left, int bottom, int right) {
  InputWait waiting;
  waiting.mousePresent = mousePresent;
  waiting.pointerUse = [=](int row, int column) {
    // The close box may sit on either edge, and this function is not told which, so its column
    // counts on both.
    const bool closes = column == left + 2
                            ? row == top || row == bottom
                            : row < top || row > bottom || column < left || column > right;
    return closes ? PointerUse::Click : PointerUse::Ignore;
  };
  nextUserInput(waiting);
}

}  // namespace

void showTextBox(const TextTable& lines, int& top, int& left, const TextBoxOptions& options) {
  int foreground = 0, background = 0;
  splitAttribute(options.boxAttr, foreground, background);
  if (options.mousePresent) mouseHide();

  const int count = tableCount(lines);
  int longest = 0;
  for (int i = 1; i <= count; ++i) longest = std::max(longest, static_cast<int>(lines[i].size()));
  // The interior is width + 1 columns, the longest line with a blank on each side.
  const int width = longest + 1;

  const bool centreBox =
      options.layoutMode == kCentredBox || options.layoutMode == kCentredBoxAndLines;
  const bool centreLines =
      options.layoutMode == kCentredLines || options.layoutMode == kCentredBoxAndLines;
  if (centreBox) {
    // nearbyint takes a half to the even neighbour.
    left = static_cast<int>(std::nearbyint(40.0 - (width + 2) / 2.0));
    top = (25 - count) / 2;
  }
  const int right = left + width + 2;
  const int bottom = top + count + 1;

  const SavedRegion region = saveScreenRegion(top, left, bottom, right, options.shadow);
  drawWindow(options.title, top, left, bottom, right, options.boxAttr, options.shadow,
             options.frameStyle);

  if (options.mousePresent && options.delaySeconds == kUntilKeyOrClick) {
    // A ten-character title needs right - left of at least 28 to keep the close box on top.
    const bool roomOnTop = options.title.empty() ||
                           right - left >= static_cast<int>(options.title.size()) + kCloseBoxRoom;
    drawCloseBox(roomOnTop ? top : bottom, left + 1, options.boxAttr);
  }

  for (int i = 1; i <= count; ++i) {
    const Bytes& line = lines[i];
    const int length = static_cast<int>(line.size());
    Bytes shown;
    if (centreLines) {
      // Both branches fill the whole interior; an odd blank goes after the line.
      const int pad = width + 1 - length;
      const int before = pad / 2;
      shown = Bytes(static_cast<std::size_t>(before), ' ') + line +
              Bytes(static_cast<std::size_t>(pad - before), ' ');
    } else {
      shown = " " + line + Bytes(static_cast<std::size_t>(width - length), ' ');
    }
    writeAt(top + i, left + 1, shown, options.textColour, background);
  }

  if (options.delaySeconds != kUntilKeyOrClick) {
    wait(options.delaySeconds);
  } else {
    waitForKeyOrClick(options.mousePresent, top, left, bottom, right);
  }

  // Waiting for input may have shown the pointer again, so it is hidden before the cells under it
  // are replaced.
  if (options.mousePresent) mouseHide();
  restoreScreenRegion(region, top, left);
}

}  // namespace swaptex
