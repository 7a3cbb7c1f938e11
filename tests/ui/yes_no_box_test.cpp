#include "ui/yes_no_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/timing.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

using testing::screenBytes;

const double kPressedWait = static_cast<double>(waitTicks(0.5)) / kTicksPerSecond;

// The scripted machine, keeping the screen as the user saw it when the first
// event arrived, and during the wait that shows the pressed button.
class WatchingBackend : public ScriptedBackend {
 public:
  Bytes seen;
  std::vector<Bytes> views;  // the screen at every event handed over
  Bytes pressed;
  int pressedWaits = 0;

  void pollInput(double maxBlockSeconds, InputState& input) override {
    const std::size_t keys = input.keys.size();
    const std::size_t reports = input.pointer.pending.size();
    ScriptedBackend::pollInput(maxBlockSeconds, input);
    const bool delivered = input.keys.size() > keys || input.pointer.pending.size() > reports;
    if (!delivered) return;
    views.push_back(screenBytes());
    if (seen.empty()) seen = views.back();
  }
  void sleepSeconds(double seconds) override {
    if (std::abs(seconds - kPressedWait) < 1e-9) {
      pressed = screenBytes();
      ++pressedWaits;
    }
    ScriptedBackend::sleepSeconds(seconds);
  }
};

Bytes textIn(const Bytes& screen, int row, int first, int last) {
  Bytes text;
  for (int column = first; column <= last; ++column) text += screen[cellOffset(row, column)];
  return text;
}
int attrIn(const Bytes& screen, int row, int column) {
  return static_cast<unsigned char>(screen[cellOffset(row, column) + 1]);
}

constexpr int kTop = 10;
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
    auto owned = std::make_unique<WatchingBackend>();
    machine = owned.get();
    installBackend(std::move(owned));
    mousePresent = mouseReset();
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        console().cells[cellOffset(row, column)] = static_cast<std::uint8_t>('A' + row);
        console().cells[cellOffset(row, column) + 1] = static_cast<std::uint8_t>(column % 16);
      }
    }
    before = screenBytes();
  }

  int ask(const Bytes& prompt = kQuestion) {
    return yesNoBox(prompt, mousePresent, kTop, kButtonAttr, kWindowAttr, 1, 1);
  }

  // The box closed and put the screen back, the pointer hidden.
  void expectClosed() {
    EXPECT_EQ(screenBytes(), before);
    EXPECT_FALSE(console().pointerShown);
    EXPECT_EQ(machine->pressedWaits, 1);
  }

  // Both buttons in their resting look.
  void expectButtonsUp(const Bytes& screen) {
    EXPECT_EQ(textIn(screen, kButtonRow, kYes, kYes + 5), " YES \xDC");
    EXPECT_EQ(textIn(screen, kButtonRow + 1, kYes + 1, kYes + 5), Bytes(5, '\xDF'));
    EXPECT_EQ(textIn(screen, kButtonRow, kNo, kNo + 4), " NO \xDC");
    EXPECT_EQ(textIn(screen, kButtonRow + 1, kNo + 1, kNo + 4), Bytes(4, '\xDF'));
  }

  WatchingBackend* machine = nullptr;
  int mousePresent = 0;
  Bytes before;
};

TEST_F(YesNoBoxTest, LayoutOfTheChangeCommandsQuestion) {
  machine->key(kKeyEsc);
  ask();
  const Bytes& s = machine->seen;
  EXPECT_EQ(textIn(s, kTop, kLeft, kLeft + 3), "\xDA[\xFE]");
  EXPECT_EQ(textIn(s, kTop, 55, 55), "\xBF");
  EXPECT_EQ(textIn(s, 15, 24, 24), "\xC0");
  EXPECT_EQ(textIn(s, 15, 55, 55), "\xD9");
  EXPECT_EQ(attrIn(s, 16, 57), 8);  // shadow
  EXPECT_EQ(textIn(s, 11, 26, 53), kQuestion + " ");
  EXPECT_EQ(attrIn(s, 11, 26), kWindowAttr);
  expectButtonsUp(s);
  EXPECT_EQ(attrIn(s, kButtonRow, kYes), kButtonAttr);
  EXPECT_EQ(attrIn(s, kButtonRow, kNo + 3), kButtonAttr);
  EXPECT_EQ(attrIn(s, kButtonRow, kYes + 5), 0x70);  // black on the window's grey
  EXPECT_EQ(attrIn(s, kButtonRow + 1, kNo + 1), 0x70);
  expectClosed();
}

TEST_F(YesNoBoxTest, ShortAndOddPromptsGetTheNarrowBoxAndATrailingBlank) {
  machine->mouse = false;
  mousePresent = mouseReset();
  machine->key(kKeyEsc);
  ask("Sure?");
  const Bytes& s = machine->seen;
  // 20 columns, 30 to 49, no close box; "Sure? " centred from column 37.
  EXPECT_EQ(textIn(s, kTop, 30, 33), "\xDA\xC4\xC4\xC4");
  EXPECT_EQ(textIn(s, kTop, 49, 49), "\xBF");
  EXPECT_EQ(textIn(s, 11, 36, 43), " Sure?  ");
  EXPECT_EQ(attrIn(s, 11, 42), kWindowAttr);
  EXPECT_EQ(textIn(s, kButtonRow, 33, 37), " YES ");
  EXPECT_EQ(textIn(s, kButtonRow, 42, 45), " NO ");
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
    SetUp();
    machine->key(c.key);
    const double start = machine->clock;
    EXPECT_EQ(ask(), c.result) << c.key;
    EXPECT_GE(machine->clock - start, kPressedWait);
    const Bytes& s = machine->pressed;
    if (c.pressedColumn == 0) {
      expectButtonsUp(s);
    } else {
      const int at = c.pressedColumn;
      EXPECT_EQ(textIn(s, kButtonRow, at, at + 5), " " + c.face + (c.face.size() == 4 ? " " : ""));
      EXPECT_EQ(attrIn(s, kButtonRow, at), kWindowAttr);
      EXPECT_EQ(attrIn(s, kButtonRow, at + 1), kButtonAttr);
      EXPECT_EQ(textIn(s, kButtonRow + 1, at + 1, at + 5), Bytes(5, ' '));
      EXPECT_EQ(attrIn(s, kButtonRow + 1, at + 5), kWindowAttr);
    }
    expectClosed();
  }
}

TEST_F(YesNoBoxTest, RefusedKeysBeepAndLeaveTheBoxAsItWas) {
  machine->type("x").key(kKeyF1).key(kKeyEnter).type("y");
  EXPECT_EQ(ask(), 1);
  EXPECT_EQ(machine->bells, 3);
  ASSERT_EQ(machine->views.size(), 4u);
  for (const Bytes& view : machine->views) EXPECT_EQ(view, machine->seen);
  expectClosed();
}

TEST_F(YesNoBoxTest, ClicksOnTheButtonsAndTheCloseBox) {
  struct Case {
    int row, column;
    int result;  // -1: ignored, the Esc key after it answers
    int pressedColumn;
  };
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
    if (c.result < 0) {
      EXPECT_EQ(result, 0) << c.row << "," << c.column;
      EXPECT_TRUE(machine->scriptFinished()) << c.row << "," << c.column;
    } else {
      EXPECT_EQ(result, c.result) << c.row << "," << c.column;
      EXPECT_FALSE(machine->scriptFinished()) << c.row << "," << c.column;
    }
    if (c.pressedColumn == 0) {
      expectButtonsUp(machine->pressed);
    } else {
      EXPECT_EQ(textIn(machine->pressed, kButtonRow + 1, c.pressedColumn + 1, c.pressedColumn + 5),
                Bytes(5, ' '));
    }
    expectClosed();
  }
}

}  // namespace
}  // namespace swaptex
