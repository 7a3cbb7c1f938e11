#include "ui/user_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "mouse/mouse.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

using Kind = UserInput::Kind;

// Clicks count at (5, 5), presses on row 6, held presses repeat at (7, 7);
// elsewhere the pointer does nothing.
PointerUse testUse(int row, int column) {
  if (row == 5 && column == 5) return PointerUse::Click;
  if (row == 6) return PointerUse::Press;
  if (row == 7 && column == 7) return PointerUse::HeldRepeat;
  return PointerUse::Ignore;
}

class UserInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = &testing::freshMachine();
    waiting = InputWait{};
    waiting.mousePresent = mouseReset();
    waiting.pointerUse = testUse;
  }

  ScriptedBackend* machine = nullptr;
  InputWait waiting;
};

TEST_F(UserInputTest, EachUseOfTheLeftButtonGivesItsInput) {
  struct Case {
    const char* what;
    void (*script)(ScriptedBackend&);
    Kind kind;
    int cell;  // the row and the column of the pointer input, 0 for a key
  };
  const Case cases[] = {
      {"a click", [](ScriptedBackend& m) { m.click(5, 5); }, Kind::Click, 5},
      {"a press", [](ScriptedBackend& m) { m.press(6, 6); }, Kind::Press, 6},
      {"a held press that repeats", [](ScriptedBackend& m) { m.press(7, 7); }, Kind::Press, 7},
      {"a click where presses count", [](ScriptedBackend& m) { m.click(6, 6); }, Kind::Press, 6},
      {"the right button", [](ScriptedBackend& m) { m.click(9, 9).press(5, 5, 2).type("k"); },
       Kind::Key, 0},
      {"a click where nothing counts, then a key",
       [](ScriptedBackend& m) { m.click(8, 8).type("k"); }, Kind::Key, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    c.script(*machine);
    const UserInput input = nextUserInput(waiting);
    EXPECT_EQ(input.kind, c.kind) << c.what;
    EXPECT_EQ(input.row, c.cell) << c.what;
    EXPECT_EQ(input.column, c.cell) << c.what;
    if (c.kind == Kind::Key) {
      EXPECT_EQ(input.key, 'k') << c.what;
    }
  }
}

TEST_F(UserInputTest, KeysComeBeforeThePointerAndPastesOnlyWhereTheyAreTaken) {
  machine->type("a").paste("xy").type("b").click(5, 5);
  EXPECT_EQ(nextUserInput(waiting).key, 'a');
  EXPECT_EQ(nextUserInput(waiting).key, 'b');  // the paste was dropped
  EXPECT_EQ(nextUserInput(waiting).kind, Kind::Click);

  machine->paste("xy").type("b");
  waiting.pastes = true;
  const UserInput paste = nextUserInput(waiting);
  EXPECT_EQ(paste.kind, Kind::Paste);
  EXPECT_EQ(paste.text, "xy");
  EXPECT_EQ(nextUserInput(waiting).key, 'b');
}

TEST_F(UserInputTest, NotchesComeOneAtATimeOnlyWhereTheBoxTakesTheWheel) {
  machine->wheel(3, 3, 2).type("a");
  EXPECT_EQ(nextUserInput(waiting).key, 'a');  // no wheel use: both dropped

  waiting.wheelUse = [](int row, int) { return row < 5; };
  machine->wheel(3, 4, 2).wheel(9, 9, -1).wheel(4, 2, -1).type("b");
  struct Notch {
    int row, column, wheel;
  };
  for (const Notch expected : {Notch{3, 4, 1}, Notch{3, 4, 1}, Notch{4, 2, -1}}) {
    const UserInput input = nextUserInput(waiting);
    ASSERT_EQ(input.kind, Kind::Wheel);
    EXPECT_EQ(input.row, expected.row);
    EXPECT_EQ(input.column, expected.column);
    EXPECT_EQ(input.wheel, expected.wheel);
  }
  EXPECT_EQ(nextUserInput(waiting).key, 'b');  // the notch at (9, 9) was dropped
}

// A press is reported once; the wait after it sleeps until input comes, so
// a script that ends there fails at once instead of polling on.
TEST_F(UserInputTest, AHeldPressIsReportedOnceAndTheWaitAfterItSleeps) {
  machine->press(6, 6).pause(2).type("k");
  EXPECT_EQ(nextUserInput(waiting).kind, Kind::Press);
  EXPECT_EQ(nextUserInput(waiting).key, 'k');
  EXPECT_THROW(nextUserInput(waiting), ScriptExhausted);
  EXPECT_LT(machine->clock, 2.5);
}

// The button is a held key: a step when it goes down, the next half a
// second later, then twenty a second until it comes up. The holds end a
// little after a step is due, clear of the moment the two meet.
TEST_F(UserInputTest, AHeldButtonRepeatsAtTheKeysPaceUntilReleased) {
  struct Case {
    double hold;
    std::size_t steps;
  };
  const Case cases[] = {{0.03, 1}, {0.52, 2}, {1.02, 2 + 10}};
  for (const Case& c : cases) {
    SetUp();
    machine->press(7, 7).pause(c.hold).release().type("k");
    std::vector<double> times;
    for (UserInput input = nextUserInput(waiting); input.kind == Kind::Press;
         input = nextUserInput(waiting)) {
      times.push_back(machine->clock);
    }
    EXPECT_EQ(times.size(), c.steps) << c.hold;
    for (std::size_t i = 1; i < times.size(); ++i) {
      const double pace = i == 1 ? kRepeatDelaySeconds : kRepeatIntervalSeconds;
      EXPECT_NEAR(times[i] - times[i - 1], pace, 0.002) << c.hold << " step " << i;
    }
  }
}

// Reports of the pointer moving while the button is held are no new press:
// they add no steps; letting go and pressing again starts the pace anew.
TEST_F(UserInputTest, OnlyAPressStartsTheRepeatAgain) {
  machine->press(7, 7).pause(0.1).moveTo(7, 7).pause(0.1).moveTo(7, 7).pause(0.1).release();
  machine->press(7, 7).pause(0.1).release().type("k");
  int steps = 0;
  while (nextUserInput(waiting).kind == Kind::Press) ++steps;
  EXPECT_EQ(steps, 2);
}

// The click test saw the button still down; the release that comes later
// still completes the click.
TEST_F(UserInputTest, AReleaseAfterALongHoldCompletesTheClick) {
  machine->press(5, 5).pause(1).release();
  const UserInput input = nextUserInput(waiting);
  EXPECT_EQ(input.kind, Kind::Click);
  EXPECT_GE(machine->clock, 1.0);
}

// The click test held the release back for its second reading, which never
// comes once the pointer is where clicks do not count; the wait wakes when
// the hold ends, and the key after the release is read.
TEST_F(UserInputTest, AReleaseHeldBackForAClickTestThatNoLongerComesIsLetGo) {
  machine->press(5, 5).pause(0.2).moveTo(8, 8).release().type("k");
  const UserInput input = nextUserInput(waiting);
  EXPECT_EQ(input.kind, Kind::Key);
  EXPECT_EQ(input.key, 'k');
}

// The hand that pressed moves on holding the button: nothing counts until it
// lets go and presses again.
TEST_F(UserInputTest, APressThatMustWaitForARelease) {
  machine->press(6, 6).pause(0.5).moveTo(6, 20).release().press(6, 30);
  EXPECT_EQ(nextUserInput(waiting).column, 6);
  waiting.pressNeedsRelease = true;
  const UserInput next = nextUserInput(waiting);
  EXPECT_EQ(next.kind, Kind::Press);
  EXPECT_EQ(next.column, 30);
  EXPECT_FALSE(waiting.pressNeedsRelease);
}

}  // namespace
}  // namespace swaptex
