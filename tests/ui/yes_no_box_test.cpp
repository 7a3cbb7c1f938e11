/*
 * Runs yesNoBox on a scripted machine: a test queues keys or clicks, calls ask, then checks the
 * answer against the screens recorded at the first event and during the wait that shows the
 * pressed button. Recorded screens and script belong to one machine, so the tests that loop over
 * cases call SetUp again for a fresh one. Each run ends in expectClosed, which compares the screen
 * with the pattern SetUp painted.
 */
#include "ui/yes_no_box.h"

#include <gtest/gtest.h>

#include <vector>

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/timing.h"
#include "tests/support/machine.h"
#include "ui/buttons.h"

namespace swaptex {
namespace {

using testing::attributeIn;
using testing::rowTextIn;
using testing::screenBytes;

// The half second turned into ticks and back into seconds; expectClosed and pressed pick out the
// recorded sleep by this length.
const double kPressedWait = static_cast<double>(waitTicks(kPressedButtonSeconds)) / kTicksPerSecond;

constexpr int kTop = 10;
// 30 is 1 * 16 + 14, yellow on blue; 112 is 7 * 16 + 0, black on light grey.
constexpr int kButtonAttr = 30;
constexpr int kWindowAttr = 112;
const Bytes kQuestion = " Is this file a text file? ";
// The box of kQuestion: columns 24 to 55, buttons on row 13.
constexpr int kLeft = 24;
constexpr int kButtonRow = 13;
constexpr int kYes = 27;
constexpr int kNo = 36;

class YesNoBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = &testing::freshMachine();
    machine->keepScreens = true;
    mousePresent = mouseReset();
    // The letter tells the row and the attribute the column modulo 16, so a region put back a row
    // or a few columns off no longer matches. The copy in before has to be taken after this and
    // before ask.
    testing::paintScreen([](int row, int) { return 'A' + row; },
                         [](int, int column) { return column % 16; });
    before = screenBytes();
  }

  int ask(const Bytes& prompt = kQuestion) {
    return yesNoBox(prompt, mousePresent, kTop, kButtonAttr, kWindowAttr, 1, 1);
  }

  // The box closed and put the screen back, the pointer hidden.
  void expectClosed() {
    EXPECT_EQ(screenBytes(), before);
    EXPECT_FALSE(console().pointerShown);
    // Exactly one pressed wait, also when Esc or the close box answered and no button moved.
    EXPECT_EQ(testing::sleepScreens(*machine, kPressedWait).size(), 1u);
  }

  // Both buttons in their resting look.
  void expectButtonsUp(const ScreenSnapshot& screen) {
    EXPECT_EQ(rowTextIn(screen, kButtonRow, kYes, kYes + 5), " YES \xDC");
    EXPECT_EQ(rowTextIn(screen, kButtonRow + 1, kYes + 1, kYes + 5), Bytes(5, '\xDF'));
    EXPECT_EQ(rowTextIn(screen, kButtonRow, kNo, kNo + 4), " NO \xDC");
    EXPECT_EQ(rowTextIn(screen, kButtonRow + 1, kNo + 1, kNo + 4), Bytes(4, '\xDF'));
  }

  // The box as the user saw it when the first event arrived, and during the
  // wait that shows the pressed button.
  const ScreenSnapshot& seen() const { return testing::firstEventScreen(*machine); }
  const ScreenSnapshot& pressed() const { return testing::sleepScreen(*machine, kPressedWait); }

  ScriptedBackend* machine = nullptr;
  int mousePresent = 0;
  Bytes before;
};

TEST_F(YesNoBoxTest, LayoutOfTheChangeCommandsQuestion) {
  machine->key(kKeyEsc);
  ask();
  const ScreenSnapshot& s = seen();
  EXPECT_EQ(rowTextIn(s, kTop, kLeft, kLeft + 3), "\xDA[\xFE]");
  EXPECT_EQ(rowTextIn(s, kTop, 55, 55), "\xBF");
  EXPECT_EQ(rowTextIn(s, 15, 24, 24), "\xC0");
  EXPECT_EQ(rowTextIn(s, 15, 55, 55), "\xD9");
  // The background here was painted with 57 % 16 = 9, so 8 can only come from the box.
  EXPECT_EQ(attributeIn(s, 16, 57), 8);  // shadow
  // The question has 27 characters and the box adds a blank: 28 cells, columns 26 to 53, two in
  // from each edge.
  EXPECT_EQ(rowTextIn(s, 11, 26, 53), kQuestion + " ");
  EXPECT_EQ(attributeIn(s, 11, 26), kWindowAttr);
  expectButtonsUp(s);
  EXPECT_EQ(attributeIn(s, kButtonRow, kYes), kButtonAttr);
  EXPECT_EQ(attributeIn(s, kButtonRow, kNo + 3), kButtonAttr);
  EXPECT_EQ(attributeIn(s, kButtonRow, kYes + 5), 0x70);  // black on the window's grey
  EXPECT_EQ(attributeIn(s, kButtonRow + 1, kNo + 1), 0x70);
  expectClosed();
}

TEST_F(YesNoBoxTest, ShortAndOddPromptsGetTheNarrowBoxAndATrailingBlank) {
  // The mouse must be gone before mouseReset is asked again, since SetUp already stored its answer
  // for a machine that had one.
  machine->mouse = false;
  mousePresent = mouseReset();
  machine->key(kKeyEsc);
  ask("Sure?");
  const ScreenSnapshot& s = seen();
  // 20 columns, 30 to 49, no close box; "Sure? " centred from column 37.
  EXPECT_EQ(rowTextIn(s, kTop, 30, 33), "\xDA\xC4\xC4\xC4");
  EXPECT_EQ(rowTextIn(s, kTop, 49, 49), "\xBF");
  EXPECT_EQ(rowTextIn(s, 11, 36, 43), " Sure?  ");
  EXPECT_EQ(attributeIn(s, 11, 42), kWindowAttr);
  EXPECT_EQ(rowTextIn(s, kButtonRow, 33, 37), " YES ");
  EXPECT_EQ(rowTextIn(s, kButtonRow, 42, 45), " NO ");
  expectClosed();
}

TEST_F(YesNoBoxTest, KeysAnswerAndPressTheirButton) {
  struct Case {
    KeyCode key;
    int result;
    int pressedColumn;  // 0: no button pressed
    Bytes face;
  };
  const Case cases[] = {
      {'Y', 1, kYes, " YES "}, {'y', 1, kYes, " YES "}, {'N', 0, kNo, " NO "},
      {'n', 0, kNo, " NO "},   {kKeyEsc, 0, 0, ""},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case, or expectClosed would also count the waits of the cases
    // before.
    SetUp();
    machine->key(c.key);
    const double start = machine->clock;
    EXPECT_EQ(ask(), c.result) << c.key;
    EXPECT_GE(machine->clock - start, kPressedWait);
    const ScreenSnapshot& s = pressed();
    if (c.pressedColumn == 0) {
      expectButtonsUp(s);
    } else {
      const int at = c.pressedColumn;
      // Six cells are read: the blank left where the face began, then the face one column on. "
      // YES " fills the other five, its last blank covering the old half block; " NO " fills four,
      // so one more blank follows.
      EXPECT_EQ(rowTextIn(s, kButtonRow, at, at + 5),
                " " + c.face + (c.face.size() == 4 ? " " : ""));
      EXPECT_EQ(attributeIn(s, kButtonRow, at), kWindowAttr);
      EXPECT_EQ(attributeIn(s, kButtonRow, at + 1), kButtonAttr);
      // Five cells are cleared under either button, one more than the width of " NO ".
      EXPECT_EQ(rowTextIn(s, kButtonRow + 1, at + 1, at + 5), Bytes(5, ' '));
      EXPECT_EQ(attributeIn(s, kButtonRow + 1, at + 5), kWindowAttr);
    }
    expectClosed();
  }
}

TEST_F(YesNoBoxTest, RefusedKeysBeepAndLeaveTheBoxAsItWas) {
  machine->type("x").key(kKeyF1).key(kKeyEnter).type("y");
  EXPECT_EQ(ask(), 1);
  EXPECT_EQ(machine->bells, 3);
  const std::vector<ScreenSnapshot> views = testing::eventScreens(*machine);
  ASSERT_EQ(views.size(), 4u);
  // Each view is the screen as one of the four keys arrived, so a refused key that changed any
  // cell would show in the next view.
  for (const ScreenSnapshot& view : views) EXPECT_EQ(view.cells, seen().cells);
  expectClosed();
}

TEST_F(YesNoBoxTest, ClicksOnTheButtonsAndTheCloseBox) {
  struct Case {
    int row, column;
    int result;  // -1: ignored, the Esc key after it answers
    int pressedColumn;
  };
  // YES takes columns 27 to 32 and NO 36 to 40, shadow cell included, on the face row only. Of the
  // close box in columns 25 to 27 only the middle one, 26, counts.
  const Case cases[] = {
      {kButtonRow, kYes, 1, kYes},   {kButtonRow, kYes + 5, 1, kYes},  // its ▄
      {kButtonRow, kYes + 6, -1, 0}, {kButtonRow, kYes + 8, -1, 0},    // the gap
      {kButtonRow, kNo, 0, kNo},     {kButtonRow, kNo + 4, 0, kNo},
      {kButtonRow, kNo + 5, -1, 0},  {kButtonRow + 1, kYes + 2, -1, 0},  // the ▀ row
      {kTop, kLeft + 2, 0, 0},       {kTop, kLeft + 1, -1, 0},
      {kTop, kLeft + 3, -1, 0},      {5, 5, -1, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    machine->click(c.row, c.column).key(kKeyEsc);
    const int result = ask();
    // Esc answers 0 just as NO does, so the result alone cannot tell an ignored click from an
    // accepted one. What differs is whether the Esc queued behind the click was read.
    if (c.result < 0) {
      EXPECT_EQ(result, 0) << c.row << "," << c.column;
      EXPECT_TRUE(machine->scriptFinished()) << c.row << "," << c.column;
    } else {
      EXPECT_EQ(result, c.result) << c.row << "," << c.column;
      EXPECT_FALSE(machine->scriptFinished()) << c.row << "," << c.column;
    }
    if (c.pressedColumn == 0) {
      expectButtonsUp(pressed());
    } else {
      EXPECT_EQ(rowTextIn(pressed(), kButtonRow + 1, c.pressedColumn + 1, c.pressedColumn + 5),
                Bytes(5, ' '));
    }
    expectClosed();
  }
}

}  // namespace
}  // namespace swaptex
