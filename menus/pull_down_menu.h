// The pull-down menu under a bar item, with its help line and F1 help.
// barItems is the bar's table (indexed from 1, "@" before each hot-key
// letter) and barItem the number of the open menu's item. Left, Right, a
// press on another bar item or Alt + another item's hot key close the menu
// with choice empty, barColumn kept and barItem the item to open next; Esc
// and a choice return barColumn 0.
#pragma once

#include "ui/screen.h"
#include "ui/text.h"

namespace swaptex {

struct PullDownMenuOptions {
  int mousePresent = 0;
  int hotKeyColour = 0;
  // The help window's colours; with both 0 it picks readable ones.
  int helpTextColour = 0;
  int helpWindowAttr = 0;
  int highlightAttr = 0;
  int barRow = 1;      // the box's top frame is the row below it
  int normalAttr = 0;  // the box, its items and the help line
  int shadow = kNoShadow;
  FrameStyle frameStyle = kSingleFrame;
};

// barImage, when not empty, is written back over the bar's row(s) as the
// menu closes. barColumn is the box's left edge.
void pullDownMenu(const TextTable& items, const TextTable& helpTexts, Bytes& choice,
                  const Bytes& barImage, const TextTable& barItems, int& barColumn, int& barItem,
                  const PullDownMenuOptions& options);

// The help file F1 shows for an item, in the program's directory: its text
// without marks and blanks, in capitals, at most eight letters, then .HLP.
Bytes helpFileName(const Bytes& item);

// The bar item under (row, column), read off the screen; column moves to the
// nearest non-blank cell when it was on a blank one.
void barItemAt(int row, int& column, int& itemNumber);

}  // namespace swaptex
