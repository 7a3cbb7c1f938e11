// Drives the program through the scripted backend: a fresh machine for each
// test, and readers for what the screen shows.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/support/scripted_backend.h"

namespace swaptex::testing {

// Installs a fresh scripted backend (blank screen, empty input, clock at 0)
// and returns it for scripting.
ScriptedBackend& freshMachine();

// The characters of a row, columns first to last, as bytes.
std::string rowText(int row, int first = 1, int last = kScreenColumns);
// The whole screen with its attributes, for before/after comparisons.
std::string screenBytes();

// Fills every cell with the character and attribute the pattern gives its
// row and column, so that a cell a box leaves behind shows.
void paintScreen(int (*character)(int row, int column), int (*attribute)(int row, int column));

// Readers of a kept screen (ScriptedBackend::keepScreens), like charAt,
// attributeAt and rowText for the live one.
int charIn(const ScreenSnapshot& screen, int row, int column);
int attributeIn(const ScreenSnapshot& screen, int row, int column);
std::string rowTextIn(const ScreenSnapshot& screen, int row, int first = 1,
                      int last = kScreenColumns);

// The kept screens of one sort, in order: at every key handed over, at
// every event (key or pointer report), at every sleep of that many seconds.
std::vector<ScreenSnapshot> keyScreens(const ScriptedBackend& machine);
std::vector<ScreenSnapshot> eventScreens(const ScriptedBackend& machine);
std::vector<ScreenSnapshot> sleepScreens(const ScriptedBackend& machine, double seconds);

// The first screen kept for any reason, the first kept at an event, and the
// last kept at a sleep of that many seconds; each throws when none was kept,
// so that a test fails instead of reading an empty screen.
const ScreenSnapshot& firstScreen(const ScriptedBackend& machine);
const ScreenSnapshot& firstEventScreen(const ScriptedBackend& machine);
const ScreenSnapshot& sleepScreen(const ScriptedBackend& machine, double seconds);

}  // namespace swaptex::testing
