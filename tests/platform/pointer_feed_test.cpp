#include <gtest/gtest.h>

#include "platform/input.h"

namespace swaptex {
namespace {

MouseReport at(int row, int column, int buttons) {
  return MouseReport{row, column, buttons};
}

// One pass of the polling loop that tests for clicks: status, click test
// (first reading, 55 ms, second reading). Returns whether it saw a click.
bool clickPass(PointerFeed& feed, double& now, MouseReport* status = nullptr) {
  const MouseReport s = readPointerFeed(feed, now, PointerRead::Status);
  if (status) *status = s;
  if (readPointerFeed(feed, now, PointerRead::ClickFirst).buttons != 1) return false;
  now += 0.055;
  return readPointerFeed(feed, now, PointerRead::ClickSecond).buttons == 0;
}

TEST(PointerFeed, PressAndReleaseArrivingTogetherMakeAClick) {
  PointerFeed feed;
  double now = 1;
  feedPointerReport(feed, at(5, 9, 0), now);
  feedPointerReport(feed, at(5, 9, 1), now);
  feedPointerReport(feed, at(5, 9, 0), now);
  MouseReport status;
  EXPECT_TRUE(clickPass(feed, now, &status));
  EXPECT_EQ(status.row, 5);
  EXPECT_EQ(status.column, 9);
  EXPECT_EQ(status.buttons, 1);
}

TEST(PointerFeed, AReleaseJustBeforeTheStatusReadingAfterALongHoldIsStillAClick) {
  PointerFeed feed;
  double now = 1;
  feedPointerReport(feed, at(2, 2, 1), now);
  for (int pass = 0; pass < 20; ++pass) {
    EXPECT_FALSE(clickPass(feed, now));
    now += 0.005;
  }
  feedPointerReport(feed, at(2, 2, 0), now);
  EXPECT_TRUE(clickPass(feed, now));
}

TEST(PointerFeed, WithoutClickTestsEveryChangeIsSeenByOneReading) {
  PointerFeed feed;
  double now = 1;
  for (const int buttons : {1, 0, 2, 0, 1, 0}) feedPointerReport(feed, at(3, 3, buttons), now);
  for (const int buttons : {1, 0, 2, 0, 1, 0, 0}) {
    EXPECT_EQ(readPointerFeed(feed, now, PointerRead::Status).buttons, buttons);
  }
  EXPECT_TRUE(pointerFeedSettled(feed));
}

TEST(PointerFeed, AReleaseIsNotHeldForAClickTestThatNoLongerComes) {
  PointerFeed feed;
  double now = 1;
  feedPointerReport(feed, at(4, 4, 1), now);
  EXPECT_FALSE(clickPass(feed, now));
  feedPointerReport(feed, at(9, 9, 0), now);  // released away from the buttons
  EXPECT_EQ(readPointerFeed(feed, now, PointerRead::Status).buttons, 1);
  now += kReleaseHoldSeconds;
  const MouseReport later = readPointerFeed(feed, now, PointerRead::Status);
  EXPECT_EQ(later.buttons, 0);
  EXPECT_EQ(later.row, 9);
}

TEST(PointerFeed, MovesAreTakenAtOnceAndTheLatestIsKeptForDrawing) {
  PointerFeed feed;
  for (int column = 1; column <= 10; ++column) feedPointerReport(feed, at(1, column, 0), 1);
  EXPECT_EQ(feed.latest.column, 10);
  EXPECT_EQ(readPointerFeed(feed, 1, PointerRead::Status).column, 10);
  EXPECT_TRUE(pointerFeedSettled(feed));
}

TEST(PointerFeed, UnreadMovesDoNotPileUpButEveryButtonChangeStays) {
  PointerFeed feed;
  double now = 1;
  for (int i = 0; i < 10000; ++i) feedPointerReport(feed, at(1, 1 + i % 80, 0), now);
  feedPointerReport(feed, at(2, 5, 1), now);  // a press, then a drag
  for (int i = 0; i < 10000; ++i) feedPointerReport(feed, at(3, 1 + i % 80, 1), now);
  feedPointerReport(feed, at(4, 4, 0), now);
  EXPECT_LE(feed.pending.size(), 4u);
  // The press is still seen where it happened, and then its release.
  const MouseReport press = readPointerFeed(feed, now, PointerRead::Status);
  EXPECT_EQ(press.buttons, 1);
  EXPECT_EQ(press.row, 2);
  EXPECT_EQ(press.column, 5);
  EXPECT_EQ(readPointerFeed(feed, now, PointerRead::Status).buttons, 0);
  EXPECT_TRUE(pointerFeedSettled(feed));
}

// When a waiting reader must look again: at once for a change it can take,
// at the end of the hold for a release kept for the click test, never when
// nothing is pending.
// A notch is no button change: the click around it stays a click, the
// notches come out in order at their cells, and a burst is cut short.
TEST(PointerFeed, WheelNotchesWaitApartFromTheButtons) {
  PointerFeed feed;
  double now = 1;
  MouseReport up = at(6, 7, 1);
  up.wheel = -1;
  MouseReport down = at(8, 9, 1);
  down.wheel = 1;
  feedPointerReport(feed, at(6, 7, 1), now);
  feedPointerReport(feed, up, now);
  feedPointerReport(feed, down, now);
  feedPointerReport(feed, at(8, 9, 0), now);
  MouseReport status;
  EXPECT_TRUE(clickPass(feed, now, &status));
  EXPECT_EQ(status.wheel, 0);
  EXPECT_EQ(feed.latest.wheel, 0);
  EXPECT_FALSE(pointerFeedSettled(feed));
  WheelNotch notch;
  ASSERT_TRUE(takeWheelNotch(feed, notch));
  EXPECT_EQ(notch.row, 6);
  EXPECT_EQ(notch.column, 7);
  EXPECT_EQ(notch.direction, -1);
  ASSERT_TRUE(takeWheelNotch(feed, notch));
  EXPECT_EQ(notch.row, 8);
  EXPECT_EQ(notch.direction, 1);
  EXPECT_FALSE(takeWheelNotch(feed, notch));
  readPointerFeed(feed, now, PointerRead::Status);
  EXPECT_TRUE(pointerFeedSettled(feed));

  for (std::size_t i = 0; i < kMaxWheelNotches + 5; ++i) feedPointerReport(feed, down, now);
  std::size_t taken = 0;
  while (takeWheelNotch(feed, notch)) ++taken;
  EXPECT_EQ(taken, kMaxWheelNotches);
}

TEST(PointerFeed, TheNextChangeIsDueWhenAReadingCanTakeIt) {
  struct Case {
    const char* what;
    bool clickTested;
    double readAt;
    double due;
  };
  const Case cases[] = {
      {"a release a status reading takes", false, 1.0, 1.0},
      {"a release held for the click test", true, 1.0, 1.0 + kReleaseHoldSeconds},
      {"a release held past its hold", true, 1.0 + kReleaseHoldSeconds, 1.0 + kReleaseHoldSeconds},
  };
  for (const Case& c : cases) {
    PointerFeed feed;
    EXPECT_EQ(pointerFeedNextChange(feed, 1), kNever) << c.what;
    feedPointerReport(feed, at(2, 2, 1), 1);
    feedPointerReport(feed, at(2, 2, 0), 1);
    readPointerFeed(feed, 1, PointerRead::Status);  // the press
    if (c.clickTested) readPointerFeed(feed, 1, PointerRead::ClickFirst);
    EXPECT_DOUBLE_EQ(pointerFeedNextChange(feed, c.readAt), c.due) << c.what;
    readPointerFeed(feed, c.due, PointerRead::Status);
    EXPECT_EQ(pointerFeedNextChange(feed, c.due), kNever) << c.what;
  }
}

}  // namespace
}  // namespace swaptex
