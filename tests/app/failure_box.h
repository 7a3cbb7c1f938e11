// The failure box of a change as the user saw it: read off the screen kept
// when the box was handed the key that closed it.
#pragma once

#include <string>

#include "tests/support/machine.h"
#include "tests/support/scripted_backend.h"
#include "ui/colours.h"

namespace swaptex::testing {

// The lines of the program's box (red text on light grey) on a screen, top
// to bottom, each without the blank before it and the blanks after it, a
// "|" after each; "" when no such box shows.
inline std::string programBoxText(const ScreenSnapshot& screen) {
  constexpr int kLineAttribute = attributeOf(kRed, kLightGrey);
  std::string text;
  for (int row = 1; row <= kScreenRows; ++row) {
    int first = 0;
    int last = 0;
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (attributeIn(screen, row, column) != kLineAttribute) continue;
      if (first == 0) first = column;
      last = column;
    }
    if (first == 0) continue;
    std::string line = rowTextIn(screen, row, first + 1, last);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "|";
  }
  return text;
}

// The box that the last key was handed to, since the kept screens were
// last cleared; "" when no box took a key.
inline std::string failureBoxText(const ScriptedBackend& machine) {
  const std::vector<ScreenSnapshot> atKeys = keyScreens(machine);
  return atKeys.empty() ? std::string() : programBoxText(atKeys.back());
}

}  // namespace swaptex::testing
