#include "ui/user_input.h"

#include <algorithm>
#include <utility>

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/input.h"

namespace swaptex {

namespace {

bool takeKey(const InputWait& waiting, UserInput& input) {
  if (waiting.pastes) {
    if (!keyOrPasteWaiting()) return false;
    KeyOrPaste next = readKeyOrPaste();
    input.kind = next.paste ? UserInput::Kind::Paste : UserInput::Kind::Key;
    input.key = next.key;
    input.text = std::move(next.text);
    return true;
  }
  if (!keyWaiting()) return false;
  input.kind = UserInput::Kind::Key;
  input.key = readKeyCode();
  return true;
}

UserInput pointerInput(UserInput::Kind kind, int row, int column) {
  UserInput input;
  input.kind = kind;
  input.row = row;
  input.column = column;
  return input;
}

// Takes the notches of the wheel until one falls where the box takes it.
bool takeWheel(const InputWait& waiting, UserInput& input) {
  int row = 0, column = 0;
  while (const int direction = mouseWheel(row, column)) {
    if (waiting.wheelUse && waiting.wheelUse(row, column)) {
      input = pointerInput(UserInput::Kind::Wheel, row, column);
      input.wheel = direction;
      return true;
    }
  }
  return false;
}

// Reads the pointer once and acts on the box's use of the cell under it:
// true with the input it gives, else false with when to look again.
bool takePointer(InputWait& waiting, UserInput& input, double& lookAgain) {
  mouseShow();
  int rightDown = 0, leftDown = 0, row = 0, column = 0;
  mouseStatus(rightDown, leftDown, row, column);
  if (!leftDown) waiting.pressNeedsRelease = false;
  PointerUse use = PointerUse::Ignore;
  if (leftDown && !waiting.pressNeedsRelease && waiting.pointerUse) {
    use = waiting.pointerUse(row, column);
  }
  const PointerFeed& feed = inputState().pointer;
  const bool useChanged = !waiting.started || use != waiting.useActedOn;
  const bool news = useChanged || feed.changes != waiting.pointerChangesSeen;
  waiting.started = true;
  waiting.pointerChangesSeen = feed.changes;
  waiting.useActedOn = use;
  lookAgain = kNever;
  switch (use) {
    case PointerUse::Ignore:
      break;
    case PointerUse::Press:
      if (news) {
        input = pointerInput(UserInput::Kind::Press, row, column);
        return true;
      }
      break;
    case PointerUse::Click:
      if (news && mouseLeftClicked()) {
        input = pointerInput(UserInput::Kind::Click, row, column);
        return true;
      }
      break;
    case PointerUse::HeldRepeat: {
      // Only the button going down starts the pace again: the pointer
      // wandering over the button while held does not add steps.
      const double now = backend().monotonicSeconds();
      if (useChanged) {
        waiting.nextRepeat = now + kRepeatDelaySeconds;
      } else if (now >= waiting.nextRepeat) {
        // Kept to its own beat, without a burst after a slow step.
        waiting.nextRepeat += kRepeatIntervalSeconds;
        if (waiting.nextRepeat <= now) waiting.nextRepeat = now + kRepeatIntervalSeconds;
      } else {
        lookAgain = waiting.nextRepeat;
        break;
      }
      input = pointerInput(UserInput::Kind::Press, row, column);
      return true;
    }
  }
  lookAgain = std::min(lookAgain, pointerFeedNextChange(feed, backend().monotonicSeconds()));
  return false;
}

}  // namespace

UserInput nextUserInput(InputWait& waiting) {
  for (;;) {
    UserInput input;
    if (takeKey(waiting, input)) return input;
    double lookAgain = kNever;
    if (waiting.mousePresent &&
        (takePointer(waiting, input, lookAgain) || takeWheel(waiting, input))) {
      return input;
    }
    const double now = backend().monotonicSeconds();
    if (lookAgain > now) {
      // A polling loop shows the pointer pass after pass while nothing
      // comes, so it shows whatever the box hid before; this one sleeps.
      if (waiting.mousePresent) mouseUnhide();
      awaitInput(lookAgain - now);
    }
  }
}

}  // namespace swaptex
