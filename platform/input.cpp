#include "platform/input.h"

namespace swaptex {

namespace {

InputState theInput;

// A left release held back for the click test's second reading.
bool heldForClickTest(const PointerFeed& feed, const PendingReport& next, double now,
                      PointerRead kind) {
  return feed.current.buttons == 1 && feed.clickTestedSinceChange &&
         kind != PointerRead::ClickSecond && now - next.arrived < kReleaseHoldSeconds;
}

}  // namespace

InputState& inputState() {
  return theInput;
}

void feedPointerReport(PointerFeed& feed, const MouseReport& given, double now) {
  MouseReport report = given;
  if (report.wheel != 0) {
    if (feed.wheel.size() < kMaxWheelNotches) {
      feed.wheel.push_back({report.row, report.column, report.wheel < 0 ? -1 : 1});
    }
    report.wheel = 0;  // beyond the notch, a move to its cell
  }
  feed.latest = report;
  ++feed.changes;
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
      ++feed.changes;
      continue;
    }
    if (!feed.currentSeen) break;
    if (heldForClickTest(feed, next, now, kind)) break;
    feed.current = next.report;
    feed.pending.pop_front();
    ++feed.changes;
    feed.currentSeen = false;
    feed.clickTestedSinceChange = false;
    break;
  }
  feed.currentSeen = true;
  return feed.current;
}

bool takeWheelNotch(PointerFeed& feed, WheelNotch& notch) {
  if (feed.wheel.empty()) return false;
  notch = feed.wheel.front();
  feed.wheel.pop_front();
  return true;
}

bool pointerFeedSettled(const PointerFeed& feed) {
  return feed.pending.empty() && feed.currentSeen && feed.wheel.empty();
}

double pointerFeedNextChange(const PointerFeed& feed, double now) {
  if (feed.pending.empty()) return feed.currentSeen ? kNever : now;
  const PendingReport& next = feed.pending.front();
  if (next.report.buttons == feed.current.buttons || !feed.currentSeen) return now;
  if (heldForClickTest(feed, next, now, PointerRead::Status))
    return next.arrived + kReleaseHoldSeconds;
  return now;
}

}  // namespace swaptex
