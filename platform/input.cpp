#include "platform/input.h"

namespace swaptex {

namespace {
InputState theInput;
}

InputState& inputState() {
  return theInput;
}

void feedPointerReport(PointerFeed& feed, const MouseReport& report, double now) {
  feed.latest = report;
  // A move after a move replaces it, so that a loop that reads only keys
  // while the pointer wanders does not pile up reports; button changes are
  // all kept.
  if (!feed.pending.empty()) {
    const std::size_t count = feed.pending.size();
    const int before = count >= 2 ? feed.pending[count - 2].report.buttons : feed.current.buttons;
    PendingReport& last = feed.pending.back();
    if (last.report.buttons == report.buttons && before == report.buttons) {
      last = {report, now};
      return;
    }
  }
  feed.pending.push_back({report, now});
}

MouseReport readPointerFeed(PointerFeed& feed, double now, PointerRead kind) {
  if (kind != PointerRead::Status) feed.clickTestedSinceChange = true;
  while (!feed.pending.empty()) {
    const PendingReport next = feed.pending.front();
    if (next.report.buttons == feed.current.buttons) {
      feed.current = next.report;  // a move: no click can be lost by taking it
      feed.pending.pop_front();
      continue;
    }
    if (!feed.currentSeen) break;
    const bool heldForClickTest = feed.current.buttons == 1 && feed.clickTestedSinceChange &&
                                  kind != PointerRead::ClickSecond &&
                                  now - next.arrived < kReleaseHoldSeconds;
    if (heldForClickTest) break;
    feed.current = next.report;
    feed.pending.pop_front();
    feed.currentSeen = false;
    feed.clickTestedSinceChange = false;
    break;
  }
  feed.currentSeen = true;
  return feed.current;
}

bool pointerFeedSettled(const PointerFeed& feed) {
  return feed.pending.empty() && feed.currentSeen;
}

}  // namespace swaptex
