/*
 * Sets up a scripted backend for a test and reads its screen, either live from the console's cells
 * or from the snapshots the backend kept. Both hold two bytes a cell, the character and then its
 * attribute, so cellOffset serves both. Readers of snapshots go one of two ways: screensWhere
 * copies the matches out, found hands back one in place or throws.
 */
#include "tests/support/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace swaptex::testing {

ScriptedBackend& freshMachine() {
  auto scripted = std::make_unique<ScriptedBackend>();
  // Taken before the move: installBackend gets the pointer, and the object itself stays where it
  // is, so the reference still holds.
  ScriptedBackend& handle = *scripted;
  installBackend(std::move(scripted));
  return handle;
}

std::string rowText(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) text += static_cast<char>(charAt(row, column));
  return text;
}

std::string screenBytes() {
  return readCells(0, kCellStoreBytes);
}

void paintScreen(int (*character)(int row, int column), int (*attribute)(int row, int column)) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      console().cells[cellOffset(row, column)] = static_cast<std::uint8_t>(character(row, column));
      console().cells[cellOffset(row, column) + 1] =
          static_cast<std::uint8_t>(attribute(row, column));
    }
  }
}

namespace {

bool isEvent(const ScreenSnapshot& screen) {
  return screen.reason != ScreenSnapshot::Reason::Sleep;
}

// Seconds are compared with a tolerance, as a length that was computed may differ from the literal
// in its last bits.
bool isSleepOf(const ScreenSnapshot& screen, double seconds) {
  return screen.reason == ScreenSnapshot::Reason::Sleep &&
         std::abs(screen.seconds - seconds) < 1e-9;
}

template <typename Keep>
std::vector<ScreenSnapshot> screensWhere(const ScriptedBackend& machine, Keep keep) {
  std::vector<ScreenSnapshot> kept;
  std::copy_if(machine.screens.begin(), machine.screens.end(), std::back_inserter(kept), keep);
  return kept;
}

// The reference points into machine.screens: it holds only until that vector changes, so copy the
// snapshot before running the program further.
const ScreenSnapshot& found(const ScriptedBackend& machine,
                            std::vector<ScreenSnapshot>::const_iterator at, const char* what) {
  if (at == machine.screens.end()) {
    throw std::logic_error(std::string("no screen was kept ") + what +
                           (machine.keepScreens ? "" : " (keepScreens is off)"));
  }
  return *at;
}

}  // namespace

int charIn(const ScreenSnapshot& screen, int row, int column) {
  // Through unsigned char, so that a byte of 0xDB reads as 219 and not as -37 where char is
  // signed.
  return static_cast<unsigned char>(screen.cells.at(cellOffset(row, column)));
}

int attributeIn(const ScreenSnapshot& screen, int row, int column) {
  return static_cast<unsigned char>(screen.cells.at(cellOffset(row, column) + 1));
}

std::string rowTextIn(const ScreenSnapshot& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text += static_cast<char>(charIn(screen, row, column));
  }
  return text;
}

std::vector<ScreenSnapshot> keyScreens(const ScriptedBackend& machine) {
  return screensWhere(machine, [](const ScreenSnapshot& screen) {
    return screen.reason == ScreenSnapshot::Reason::Key;
  });
}

std::vector<ScreenSnapshot> eventScreens(const ScriptedBackend& machine) {
  return screensWhere(machine, isEvent);
}

std::vector<ScreenSnapshot> sleepScreens(const ScriptedBackend& machine, double seconds) {
  return screensWhere(
      machine, [seconds](const ScreenSnapshot& screen) { return isSleepOf(screen, seconds); });
}

const ScreenSnapshot& firstScreen(const ScriptedBackend& machine) {
  return found(machine, machine.screens.begin(), "at all");
}

const ScreenSnapshot& firstEventScreen(const ScriptedBackend& machine) {
  return found(machine, std::find_if(machine.screens.begin(), machine.screens.end(), isEvent),
               "at an event");
}

const ScreenSnapshot& sleepScreen(const ScriptedBackend& machine, double seconds) {
  // Searched from the back, so the latest of several equal sleeps is found first.
  const auto last =
      std::find_if(machine.screens.rbegin(), machine.screens.rend(),
                   [seconds](const ScreenSnapshot& screen) { return isSleepOf(screen, seconds); });
  // base() of a reverse iterator is one past its element: for a match at index 3, base() is at 4
  // and prev gives 3. No match has to become end(), which found turns into the exception.
  return found(machine,
               last == machine.screens.rend() ? machine.screens.end() : std::prev(last.base()),
               "at a sleep of that length");
}

}  // namespace swaptex::testing
