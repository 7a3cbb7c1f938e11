// Drives the program through the scripted backend: a fresh machine for each
// test, and readers for what the screen shows.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/scripted_backend.h"

namespace swaptex::testing {

// Installs a fresh scripted backend (blank screen, empty input, clock at 0)
// and returns it for scripting.
ScriptedBackend& freshMachine();

// The characters of a row, columns first to last, as bytes.
std::string rowText(int row, int first = 1, int last = kScreenColumns);
// The whole screen with its attributes, for before/after comparisons.
std::string screenBytes();

}  // namespace swaptex::testing
