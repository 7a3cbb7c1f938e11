// What the keyboard and the mouse have delivered and the program has not
// read yet.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace swaptex {

// A pointer report as a text cell (1-based) and the DOS button mask:
// bit 0 left, bit 1 right, bit 2 middle.
struct MouseReport {
  int row = 1;
  int column = 1;
  int buttons = 0;
};

// Pointer reports wait here until the mouse layer reads them. A change of
// the buttons becomes visible only after the state before it has been read
// at least once and has been visible for kMinButtonHoldSeconds, so a press
// and its release that arrive together are still seen as a click by the
// usual poll (status, then the click test with its short wait).
inline constexpr double kMinButtonHoldSeconds = 0.02;

struct PointerFeed {
  std::deque<MouseReport> pending;
  MouseReport current;
  bool currentSeen = true;
  double currentSince = -1e9;
  // The newest report received: where the pointer is drawn.
  MouseReport latest;
};

void feedPointerReport(PointerFeed& feed, const MouseReport& report);
MouseReport readPointerFeed(PointerFeed& feed, double now);
bool pointerFeedSettled(const PointerFeed& feed);

struct InputState {
  // Each key as DOS delivers it: one byte, or 0 and the scan code.
  std::deque<std::string> keys;
  PointerFeed pointer;
  // The keyboard shift-state byte; bit 7 is the Insert toggle.
  std::uint8_t shiftState = 0;
};

InputState& inputState();

}  // namespace swaptex
