/*
 * Runs showTextBox() against scripted input and checks where the box lands, how its lines are laid
 * out and what closes it. Input is queued before show(), because that call returns after the box
 * has closed. The box itself is then examined in the seen() snapshot, while the live screen must
 * again equal the copy in before. Loops call SetUp() once per case for a fresh script and screen.
 */
#include "ui/text_box.h"

#include <gtest/gtest.h>

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/timing.h"
#include "tests/support/machine.h"
#include "ui/colours.h"

namespace swaptex {
namespace {

using testing::attributeIn;
using testing::charIn;
using testing::rowTextIn;
using testing::screenBytes;

class TextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = &testing::freshMachine();
    machine->keepScreens = true;
    mousePresent = mouseReset();
    // Letters and attributes 0 to 7 can't be confused with the close box's 0xFE or the shadow's
    // attribute 8 that the tests look for. The copy in before is taken after this, since it must
    // hold the pattern.
    testing::paintScreen([](int, int column) { return 'a' + column % 26; },
                         [](int row, int) { return row % 8; });
    before = screenBytes();
  }

  // Shows the box, closed by whatever the test scripted.
  void show(const TextTable& lines, int layoutMode, const Bytes& title = "", int delay = 0) {
    // top and left go both ways: modes 1 and 3 overwrite them with the centred position, while
    // modes 0 and 2 place the box at the values set beforehand. SetUp() leaves them alone.
    showTextBox(lines, top, left,
                {.title = title,
                 .delaySeconds = delay,
                 .mousePresent = mousePresent,
                 .layoutMode = layoutMode,
                 .textColour = kRed,
                 .boxAttr = kBlackOnGrey,
                 .shadow = kShadow,
                 .frameStyle = kSingleFrame});
  }

  // The box as the user saw it: the screen when the program was first handed
  // an event or first slept.
  const ScreenSnapshot& seen() const { return testing::firstScreen(*machine); }

  ScriptedBackend* machine = nullptr;
  int mousePresent = 0;
  int top = 0;
  int left = 0;
  Bytes before;
};

TEST_F(TextBoxTest, CentredLayoutRoundsAHalfToEven) {
  struct Case {
    TextTable lines;
    int layoutMode, left, right, top, bottom;
    Bytes firstLine;  // the interior of the first line's row
  };
  const Bytes l24(24, 'x'), l26(26, 'y');
  // The first and last entries of lines fall on the frame rows, so three entries make a three-row
  // box. right - left is the longest line plus 3: for 24 it is 27, and 40 - 13.5 = 26.5 rounds to
  // 26; for 26 it is 29, and 40 - 14.5 = 25.5 rounds to 26 as well.
  const Case cases[] = {
      {{"", l24, ""}, 3, 26, 53, 12, 14, " " + l24 + " "},
      {{"", l26, ""}, 3, 26, 55, 12, 14, " " + l26 + " "},
      {{"", "0123456789", "abcdef", ""}, 1, 34, 47, 11, 14, " 0123456789 "},
      {{"", ""}, 1, 38, 41, 12, 13, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    machine->key('x');
    show(c.lines, c.layoutMode);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
    const ScreenSnapshot& box = seen();
    EXPECT_EQ(charIn(box, c.top, c.left), 0xDA);
    EXPECT_EQ(charIn(box, c.bottom, c.left), 0xC0);
    EXPECT_EQ(charIn(box, c.bottom, c.right), 0xD9);
    EXPECT_EQ(attributeIn(box, c.bottom + 1, c.right + 2), 8);  // the shadow
    if (!c.firstLine.empty()) {
      EXPECT_EQ(rowTextIn(box, c.top + 1, c.left + 1, c.right - 1), c.firstLine);
      EXPECT_EQ(attributeIn(box, c.top + 1, c.left + 2), 0x74);  // text colour on the box
    }
    EXPECT_EQ(screenBytes(), before);
  }
}

TEST_F(TextBoxTest, ShorterLineIsLeftAlignedOrCentred) {
  machine->key('x');
  show({"", "0123456789", "abcdef", ""}, 1);
  EXPECT_EQ(rowTextIn(seen(), 13, 35, 46), " abcdef     ");

  SetUp();
  machine->key('x');
  top = 4;
  left = 6;
  show({"", "0123456789", "abcdef", ""}, 2);
  EXPECT_EQ(top, 4);
  EXPECT_EQ(left, 6);
  EXPECT_EQ(charIn(seen(), 4, 6), 0xDA);
  // The interior is 12 wide, the longest line and a blank on either side, which leaves three
  // blanks before and after the six letters.
  EXPECT_EQ(rowTextIn(seen(), 6, 7, 18), "   abcdef   ");
  EXPECT_EQ(rowTextIn(seen(), 5, 7, 18), " 0123456789 ");

  SetUp();
  machine->key('x');
  top = 4;
  left = 6;
  show({"", "abc", ""}, 0);
  EXPECT_EQ(rowTextIn(seen(), 5, 7, 11), " abc ");
  EXPECT_EQ(screenBytes(), before);
}

TEST_F(TextBoxTest, CloseBoxGoesToTheBottomEdgeWhenTheTitleLeavesNoRoom) {
  struct Case {
    Bytes title;
    int lineLength;  // right - left is this + 3
    bool onTop;
  };
  // The same title leaves room for the close box when right - left is 27 but not when it is 20, so
  // the width decides the edge here.
  for (const Case& c : {Case{"", 17, true}, Case{"Error", 24, true}, Case{"Error", 17, false}}) {
    SetUp();
    machine->key('x');
    show({"", Bytes(static_cast<std::size_t>(c.lineLength), 'm'), ""}, 1, c.title);
    const int edge = c.onTop ? top : top + 2;
    const int other = c.onTop ? top + 2 : top;
    EXPECT_EQ(rowTextIn(seen(), edge, left + 1, left + 3), "[\xFE]") << c.title;
    EXPECT_NE(charIn(seen(), other, left + 2), 0xFE) << c.title;
    EXPECT_EQ(attributeIn(seen(), edge, left + 2), 0x70);
  }
}

TEST_F(TextBoxTest, ClicksInsideAreIgnoredClicksOutsideClose) {
  // One line of 24: the box spans rows 12 to 14, columns 26 to 53.
  struct Case {
    int row, column;
    bool closes;
  };
  const Case cases[] = {
      {13, 40, false},  // interior
      {12, 30, false},  // frame
      {12, 27, false},  // the [ of the close box
      {12, 29, false},  // its ]
      {12, 28, true},   // the mark
      {14, 28, true},   // the mark's column on the bottom edge
      {5, 28, false},   // the mark's column off the box's edges
      {11, 40, true},  {15, 40, true}, {13, 25, true}, {13, 54, true},
  };
  for (const Case& c : cases) {
    SetUp();
    // A key after the click closes the box if the click did not.
    machine->click(c.row, c.column).key('k');
    show({"", Bytes(24, 'x'), ""}, 3);
    // If the click closed the box, the key is still unread and the script unfinished.
    EXPECT_EQ(machine->scriptFinished(), !c.closes) << c.row << "," << c.column;
    EXPECT_EQ(screenBytes(), before);
    EXPECT_FALSE(console().pointerShown);
  }
}

TEST_F(TextBoxTest, TheWheelNeitherClosesNorBeeps) {
  machine->wheel(13, 40, 1).wheel(5, 5, -1).key('k');
  show({"", Bytes(24, 'x'), ""}, 3);
  EXPECT_TRUE(machine->scriptFinished());  // the key, not a notch, closed it
  EXPECT_EQ(machine->bells, 0);
  EXPECT_EQ(screenBytes(), before);
}

TEST_F(TextBoxTest, TheClosingKeyIsConsumed) {
  machine->key('q');
  show({"", "hello", ""}, 1);
  EXPECT_TRUE(machine->scriptFinished());
  EXPECT_TRUE(inputState().keys.empty());
  EXPECT_EQ(screenBytes(), before);
}

TEST_F(TextBoxTest, DelayModeReadsNothingAndDrawsNoCloseBox) {
  // Either event would close a box shown without a delay; here both stay unread in the script.
  machine->click(1, 1).key('k');
  show({"", "working", ""}, 1, "", 1);
  EXPECT_NEAR(machine->clock, static_cast<double>(waitTicks(1)) / kTicksPerSecond, 0.01);
  EXPECT_FALSE(machine->scriptFinished());
  EXPECT_NE(charIn(seen(), top, left + 2), 0xFE);
  EXPECT_EQ(rowTextIn(seen(), top + 1, left + 2, left + 8), "working");
  EXPECT_EQ(screenBytes(), before);
}

TEST_F(TextBoxTest, WithoutAMouseThereIsNoCloseBoxAndAKeyCloses) {
  // SetUp() has already reset the mouse as present, so the reset must be repeated for mousePresent
  // to become 0.
  machine->mouse = false;
  mousePresent = mouseReset();
  ASSERT_EQ(mousePresent, 0);
  machine->key('k');
  show({"", "hello", ""}, 1);
  EXPECT_TRUE(machine->scriptFinished());
  EXPECT_EQ(rowTextIn(seen(), top, left, left + 3), "\xDA\xC4\xC4\xC4");
  EXPECT_FALSE(console().pointerShown);
  EXPECT_EQ(screenBytes(), before);
}

}  // namespace
}  // namespace swaptex
