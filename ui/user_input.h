// The one source of input for every box: the next key (or a text field's
// paste), press of the left button, completed left click or notch of the
// wheel. Meanwhile the
// program sleeps in the device's poll and wakes only when input arrives or
// a deadline falls due: a release the click test holds back, the next
// repeat of a held button. With a mouse, each pass shows the pointer once,
// and it sleeps only with the pointer shown, however often the box hid it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/keyboard.h"

namespace swaptex {

// What a box does with the left button down at a cell.
enum class PointerUse {
  Ignore,
  // Acts while the button is down there.
  Press,
  // Acts on a completed click there: down now and up again
  // kClickReleaseSeconds later (the click test's wait).
  Click,
  // Acts when the button goes down there, as a held key repeats: again
  // kRepeatDelaySeconds later, then every kRepeatIntervalSeconds while it
  // stays down.
  HeldRepeat,
};

// A held scroll button keeps the pace of a held key, so that a short press
// is one step and a held one is easy to stop where the user wants.
inline constexpr double kRepeatDelaySeconds = 0.5;
inline constexpr double kRepeatIntervalSeconds = 0.05;

struct UserInput {
  enum class Kind { Key, Paste, Press, Click, Wheel };
  Kind kind = Kind::Key;
  KeyCode key = 0;
  Bytes text;  // a paste's
  // The pointer's cell, for a press, a click or a notch.
  int row = 0;
  int column = 0;
  // A notch's direction: -1 up, 1 down.
  int wheel = 0;
};

// One box's wait, kept while the box is open: how it takes input, and what
// nextUserInput remembers between calls so that a reading is acted on once,
// and again only when the pointer feed changed, the box's use of the cell
// changed (a press that selected an item makes a click there choose it), or
// a repeat is due.
struct InputWait {
  int mousePresent = 0;
  // Only a text field takes pastes; for the other boxes they are dropped.
  bool pastes = false;
  // Where the box takes the left button; without one, nowhere.
  std::function<PointerUse(int row, int column)> pointerUse;
  // Where the box takes the wheel; without one, nowhere. A notch elsewhere
  // is dropped, so a box that knows nothing of the wheel never sees one.
  std::function<bool(int row, int column)> wheelUse;
  // Set by a box after a press moved a selection: no press counts until the
  // left button has been up, so that the hand that picked an entry does not
  // also open it.
  bool pressNeedsRelease = false;

  // Kept by nextUserInput.
  bool started = false;
  std::uint64_t pointerChangesSeen = 0;
  PointerUse useActedOn = PointerUse::Ignore;
  // When a held button next repeats.
  double nextRepeat = 0;
};

// Waits for the next input the box takes and returns it, used up. A press
// reports where the pointer is while the button is down; a click, the cell
// where the click test found it down; a notch, the cell it was turned
// over, one notch at a time. Keys come first: one waiting is returned
// before the pointer is read, then the buttons, then the notches that came
// by that reading. Without a mouse only keys count.
UserInput nextUserInput(InputWait& waiting);

}  // namespace swaptex
