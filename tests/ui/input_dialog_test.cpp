#include "ui/input_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/timing.h"
#include "tests/support/machine.h"
#include "ui/text.h"

namespace swaptex {
namespace {

using testing::screenBytes;

const double kPressedWait = static_cast<double>(waitTicks(0.5)) / kTicksPerSecond;

// The scripted machine, keeping the screen as the user saw it when the first
// event arrived, the cursor row at every key, and the screen during the wait
// that shows the pressed button.
class WatchingBackend : public ScriptedBackend {
 public:
  Bytes seen;
  std::vector<int> cursorRows;
  Bytes pressed;
  int pressedWaits = 0;

  void pollInput(double maxBlockSeconds, InputState& input) override {
    const std::size_t keys = input.keys.size();
    const std::size_t reports = input.pointer.pending.size();
    ScriptedBackend::pollInput(maxBlockSeconds, input);
    if (input.keys.size() > keys) cursorRows.push_back(console().cursorRow);
    const bool delivered = input.keys.size() > keys || input.pointer.pending.size() > reports;
    if (delivered && seen.empty()) seen = screenBytes();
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

Bytes allCodes() {
  Bytes codes;
  for (int code = 0; code < 256; ++code) codes += static_cast<char>(code);
  return codes;
}

Bytes padded(const Bytes& start) {
  Bytes text = start;
  text.resize(40, ' ');
  return text;
}

// The change-text command's prompt: box columns 9 to 71, rows 6 to 13.
constexpr int kTop = 6;
constexpr int kLeft = 9;
constexpr int kFieldColumn = 30;
constexpr int kFirstRow = 7;
constexpr int kSecondRow = 9;
constexpr int kButtonRow = 11;
constexpr int kOk = 12;
constexpr int kEsc = 21;
constexpr int kButtonAttr = 79;
constexpr int kFieldAttr = 14;
constexpr int kWindowAttr = 112;

class InputDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<WatchingBackend>();
    machine = owned.get();
    installBackend(std::move(owned));
    mousePresent = mouseReset();
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        console().cells[cellOffset(row, column)] = static_cast<std::uint8_t>('0' + column % 10);
        console().cells[cellOffset(row, column) + 1] = static_cast<std::uint8_t>(row);
      }
    }
    before = screenBytes();
    text1 = padded("");
    text2 = padded("");
  }

  KeyCode prompt() {
    KeyCode key = 255;
    inputDialog("String to Find:", "Change to String :", text1, text2, allCodes(), mousePresent,
                key, 176, kTop, kButtonAttr, kFieldAttr, kWindowAttr, 1, 1);
    return key;
  }

  // The box closed after showing that button pressed for half a second.
  void expectClosedWith(KeyCode key) {
    EXPECT_EQ(machine->pressedWaits, 1);
    const Bytes& s = machine->pressed;
    const int at = key == kKeyEnter ? kOk : kEsc;
    const Bytes face = key == kKeyEnter ? " Ok " : " Esc ";
    const int cleared = key == kKeyEnter ? 4 : 6;
    const int other = key == kKeyEnter ? kEsc : kOk;
    EXPECT_EQ(textIn(s, kButtonRow, at, at + static_cast<int>(face.size())), " " + face);
    EXPECT_EQ(attrIn(s, kButtonRow, at), kWindowAttr);
    EXPECT_EQ(attrIn(s, kButtonRow, at + 1), kButtonAttr);
    EXPECT_EQ(textIn(s, kButtonRow + 1, at + 1, at + cleared), Bytes(cleared, ' '));
    EXPECT_EQ(attrIn(s, kButtonRow + 1, at + cleared), kWindowAttr);
    EXPECT_EQ(s[cellOffset(kButtonRow + 1, other + 1)], '\xDF');  // the other stays up
    EXPECT_EQ(screenBytes(), before);
    EXPECT_FALSE(console().pointerShown);
  }

  WatchingBackend* machine = nullptr;
  int mousePresent = 0;
  Bytes before;
  Bytes text1;
  Bytes text2;
};

TEST_F(InputDialogTest, LayoutOfTheChangeCommandsPrompt) {
  machine->key(kKeyEsc);
  prompt();
  const Bytes& s = machine->seen;
  EXPECT_EQ(textIn(s, kTop, kLeft, kLeft + 4), "\xDA[\xFE]\xC4");
  EXPECT_EQ(textIn(s, kTop, 71, 71), "\xBF");
  EXPECT_EQ(textIn(s, 13, 9, 9), "\xC0");
  EXPECT_EQ(textIn(s, 13, 71, 71), "\xD9");
  EXPECT_EQ(attrIn(s, 14, 73), 8);
  EXPECT_EQ(attrIn(s, 13, 72), 8);
  EXPECT_EQ(textIn(s, kFirstRow, 11, 25), "String to Find:");
  EXPECT_EQ(textIn(s, kSecondRow, 11, 28), "Change to String :");
  EXPECT_EQ(attrIn(s, kSecondRow, 11), kWindowAttr);
  EXPECT_EQ(textIn(s, kFirstRow, kFieldColumn - 1, kFieldColumn + 41),
            " " + Bytes(40, '\xB0') + " \xB3");
  EXPECT_EQ(attrIn(s, kFirstRow, kFieldColumn), kFieldAttr);
  EXPECT_EQ(textIn(s, kSecondRow, kFieldColumn, kFieldColumn + 39), Bytes(40, '\xB0'));
  EXPECT_EQ(textIn(s, kButtonRow, kOk, kOk + 4), " Ok \xDC");
  EXPECT_EQ(textIn(s, kButtonRow + 1, kOk + 1, kOk + 4), Bytes(4, '\xDF'));
  EXPECT_EQ(textIn(s, kButtonRow, kEsc, kEsc + 5), " Esc \xDC");
  EXPECT_EQ(textIn(s, kButtonRow + 1, kEsc + 1, kEsc + 5), Bytes(5, '\xDF'));
  EXPECT_EQ(attrIn(s, kButtonRow, kOk), kButtonAttr);
  EXPECT_EQ(attrIn(s, kButtonRow, kOk + 4), 0x70);
  EXPECT_EQ(attrIn(s, kButtonRow + 1, kEsc + 1), 0x70);
  expectClosedWith(kKeyEsc);
}

TEST_F(InputDialogTest, EnterMovesToTheSecondFieldAndEndsThere) {
  machine->type("abc").key(kKeyEnter).type("xyz").key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("abc"));
  EXPECT_EQ(text2, padded("xyz"));
  const std::vector<int> rows = {7, 7, 7, 7, 9, 9, 9, 9};
  EXPECT_EQ(machine->cursorRows, rows);
  expectClosedWith(kKeyEnter);
}

TEST_F(InputDialogTest, TabUpAndDownMoveBetweenTheFields) {
  // Each return to the first field starts after its last non-blank again.
  machine->type("a").key(kKeyTab).type("b").key(kKeyTab).type("c").key(kKeyDown);
  machine->type("d").key(kKeyUp).type("e").key(kKeyUp).type("f").key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("ace"));
  EXPECT_EQ(text2, padded("bdf"));
  expectClosedWith(kKeyEnter);
}

TEST_F(InputDialogTest, EscEndsAtOnceKeepingWhatWasCommitted) {
  text2 = padded("kept");
  machine->type("abc").key(kKeyEsc);
  EXPECT_EQ(prompt(), kKeyEsc);
  EXPECT_EQ(text1, padded(""));
  EXPECT_EQ(text2, padded("kept"));
  expectClosedWith(kKeyEsc);

  SetUp();
  machine->type("abc").key(kKeyEnter).type("xyz").key(kKeyEsc);
  EXPECT_EQ(prompt(), kKeyEsc);
  EXPECT_EQ(text1, padded("abc"));
  EXPECT_EQ(text2, padded(""));
  expectClosedWith(kKeyEsc);
}

TEST_F(InputDialogTest, ClicksOnTheButtonsAndTheCloseBox) {
  struct Case {
    int row, column;
    KeyCode ends;  // 0: the click does nothing, and the Esc key after it ends
  };
  const Case cases[] = {
      {kButtonRow, kOk, kKeyEnter},
      {kButtonRow, kOk + 3, kKeyEnter},
      {kButtonRow, kOk + 4, 0},  // the ▄ of Ok
      {kButtonRow, kEsc, kKeyEsc},
      {kButtonRow, kEsc + 4, kKeyEsc},
      {kButtonRow, kEsc + 5, 0},
      {kButtonRow + 1, kOk + 2, 0},
      {kTop, kLeft + 2, kKeyEsc},  // the ■
      {kTop, kLeft + 1, 0},
      {kTop, kLeft + 3, 0},
      {20, 40, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    machine->type("ab").click(c.row, c.column).key(kKeyEsc);
    const KeyCode key = prompt();
    const Bytes where = std::to_string(c.row) + "," + std::to_string(c.column);
    EXPECT_EQ(key, c.ends == 0 ? kKeyEsc : c.ends) << where;
    EXPECT_EQ(machine->scriptFinished(), c.ends == 0) << where;
    // The click committed the field it ended.
    EXPECT_EQ(text1, padded("ab")) << where;
    expectClosedWith(key);
  }
}

TEST_F(InputDialogTest, ClicksMoveTheFocus) {
  // First field: a click on the second field's row, in any column, goes there.
  machine->type("a").click(kSecondRow, 3).type("b").key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("a"));
  EXPECT_EQ(text2, padded("b"));

  // Second field: a click anywhere but a button, its own row included, goes
  // back to the first field; so does a click on the first field's row.
  SetUp();
  machine->key(kKeyTab).type("x").click(kSecondRow, 50).type("y").click(kFirstRow, 60);
  machine->type("z").click(2, 2).type("w").key(kKeyEnter).key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("yzw"));
  EXPECT_EQ(text2, padded("x"));
  expectClosedWith(kKeyEnter);
}

TEST_F(InputDialogTest, WithoutAMouseThereIsNoCloseBox) {
  machine->mouse = false;
  mousePresent = mouseReset();
  machine->type("a").key(kKeyEnter).key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(textIn(machine->seen, kTop, kLeft, kLeft + 4), Bytes("\xDA") + Bytes(4, '\xC4'));
  expectClosedWith(kKeyEnter);
}

TEST_F(InputDialogTest, TheShorterTextSetsTheWidthAndTheLongerLabelTheFieldColumn) {
  // Text width 10, longer label 6: W = 21, left 30, right 50, fields at 39.
  text1 = Bytes(10, ' ');
  text2 = Bytes(10, ' ');
  machine->key(kKeyEsc);
  KeyCode key = 255;
  inputDialog("Find:", "Change", text1, text2, allCodes(), mousePresent, key, 176, 3, kButtonAttr,
              kFieldAttr, kWindowAttr, 0, 2);
  const Bytes& s = machine->seen;
  EXPECT_EQ(textIn(s, 3, 30, 30), "\xC9");
  EXPECT_EQ(textIn(s, 3, 50, 50), "\xBB");
  EXPECT_EQ(textIn(s, 10, 30, 30), "\xC8");
  EXPECT_EQ(textIn(s, 4, 38, 49), " " + Bytes(10, '\xB0') + " ");
  EXPECT_EQ(textIn(s, 8, 33, 36), " Ok ");
  EXPECT_EQ(screenBytes(), before);
}

}  // namespace
}  // namespace swaptex
