// What the keyboard and the mouse have delivered and the program has not
// read yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

namespace swaptex {

// A pointer report as a text cell (1-based) and the DOS button mask:
// bit 0 left, bit 1 right, bit 2 middle. wheel is -1 for a notch of the
// wheel turned up there, 1 for one down, else 0; the buttons stay as they
// were.
struct MouseReport {
  int row = 1;
  int column = 1;
  int buttons = 0;
  int wheel = 0;
};

// A wheel notch not read yet: its direction (-1 up, 1 down) and the cell
// the pointer was over.
struct WheelNotch {
  int row = 1;
  int column = 1;
  int direction = 0;
};

// Notches beyond this many wait nowhere: a burst while the program is busy
// would otherwise scroll on long after the hand stopped.
inline constexpr std::size_t kMaxWheelNotches = 8;

// Pointer reports wait here until the mouse layer reads them, so that no
// click is lost however fast it was and however its reports arrived:
// - a change of the buttons becomes visible only after the state before it
//   has been read at least once;
// - once the click test has looked at a press of the left button, its
//   release is held back for the click test's second reading (the one after
//   its short wait), unless it has waited longer than kReleaseHoldSeconds,
//   which no polling loop that keeps testing for clicks lets happen.
inline constexpr double kReleaseHoldSeconds = 0.25;

enum class PointerRead { Status, ClickFirst, ClickSecond };

struct PendingReport {
  MouseReport report;
  double arrived = 0;
};

struct PointerFeed {
  std::deque<PendingReport> pending;
  MouseReport current;
  bool currentSeen = true;
  bool clickTestedSinceChange = false;
  // The newest report received: where the pointer is drawn.
  MouseReport latest;
  // Wheel notches in the order they came, apart from the button changes:
  // a notch is no move and no click.
  std::deque<WheelNotch> wheel;
  // Counts the reports received and the changes readings have taken, so
  // that a reader that waits can tell whether anything happened since it
  // last looked, even when its reading looks the same (a release held back,
  // or taken by another reading in between).
  std::uint64_t changes = 0;
};

inline constexpr double kNever = std::numeric_limits<double>::infinity();

void feedPointerReport(PointerFeed& feed, const MouseReport& report, double now);
MouseReport readPointerFeed(PointerFeed& feed, double now, PointerRead kind);
// Takes the oldest wheel notch; false when none waits.
bool takeWheelNotch(PointerFeed& feed, WheelNotch& notch);
// True when every report and notch has been read.
bool pointerFeedSettled(const PointerFeed& feed);
// When a status reading can next show a change that has already arrived:
// now when one is waiting to be taken, the end of its hold for a release
// held back for the click test, kNever when nothing is pending.
double pointerFeedNextChange(const PointerFeed& feed, double now);

// One entry of the key queue: a key as DOS delivers it (one byte, or 0 and
// the scan code), or a paste: the text a text field takes from it, which no
// other reader sees as keys.
struct QueuedKey {
  std::string bytes;
  bool paste = false;
};

struct InputState {
  // Keys and pastes in the order they came.
  std::deque<QueuedKey> keys;
  PointerFeed pointer;
  // The keyboard shift-state byte; bit 7 is the Insert toggle.
  std::uint8_t shiftState = 0;
  // The mouse driver's visibility count: the pointer shows while it is 0.
  int pointerVisibility = -1;
};

InputState& inputState();

}  // namespace swaptex
