/*
 * Drives editField() with scripted keys, clicks and pastes and checks the text it hands back, the
 * cells it draws and the cursor. The size of the text is the width of the field; unused positions
 * are blanks in the text and fill on the screen, which padded() and filled() spell out. frames()
 * holds the screen as a key arrived, so in a script of keys alone frame i shows the effect of the
 * i keys before it. ScrollingFieldTest adds texts wider than their view, with sentinel cells on
 * both sides of the field.
 */
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <vector>

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "tests/support/machine.h"
#include "ui/machine.h"
#include "ui/text.h"

namespace swaptex {
namespace {

using testing::rowText;
using testing::rowTextIn;

constexpr int kRow = 5;
constexpr int kColumn = 10;
constexpr int kAttr = 0x1E;
constexpr char kFill = '\xB0';

Bytes allCodes() {
  // Begins with code 0, so neither case marker, 0x18 or 0x19, comes first and letters stay as
  // typed.
  Bytes codes;
  for (int code = 0; code < 256; ++code) codes += static_cast<char>(code);
  return codes;
}

Bytes filled(const Bytes& start, int width) {
  Bytes shown = start;
  shown.resize(static_cast<std::size_t>(width), kFill);
  return shown;
}

Bytes padded(const Bytes& start, int width) {
  Bytes text = start;
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

class TextFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = &testing::freshMachine();
    machine->keepScreens = true;
    mouseReset();
  }

  // Runs the field on text with the scripted input; returns the ending key.
  KeyCode run(Bytes& text, int mousePresent = 0, int viewWidth = 0,
              const Bytes& allowed = allCodes(), KeyCode entryKey = 0) {
    // key carries the entry key in and the ending key out. Entry key 0 makes the field wait for
    // input, while kDrawOnlyKey makes it draw and return. A viewWidth of 0 gives a view as wide as
    // the text.
    KeyCode key = entryKey;
    editField(allowed, text, mousePresent, mouseRow, mouseColumn, static_cast<unsigned char>(kFill),
              kRow, kColumn, key, kAttr, viewWidth);
    return key;
  }

  Bytes shown(int width = 10) { return rowText(kRow, kColumn, kColumn + width - 1); }
  // What the user saw when each key arrived.
  std::vector<ScreenSnapshot> frames() const { return testing::keyScreens(*machine); }
  ScreenSnapshot frame(std::size_t i) const { return frames().at(i); }
  // The first width cells of the field in a frame.
  static Bytes fieldIn(const ScreenSnapshot& frame, int width = 10) {
    return rowTextIn(frame, kRow, kColumn, kColumn + width - 1);
  }

  ScriptedBackend* machine = nullptr;
  int mouseRow = 0;
  int mouseColumn = 0;
};

TEST_F(TextFieldTest, WorkedExampleInInsertMode) {
  Bytes text = padded("ab", 10);
  // Five keys give five frames. f[0] is taken as c arrives, f[1] shows abc, f[2] the cursor back
  // at column 10 after Home, f[3] bc after Del, and f[4] the cursor at column 12 after End. The
  // effect of Enter shows in text instead.
  machine->type("c").key(kKeyHome).key(kKeyDel).key(kKeyEnd).key(kKeyEnter);
  EXPECT_EQ(run(text), kKeyEnter);
  const std::vector<ScreenSnapshot> f = frames();
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(fieldIn(f[0]), filled("ab", 10));
  EXPECT_EQ(f[0].cursorColumn, kColumn + 2);
  EXPECT_TRUE(f[0].cursorVisible);
  EXPECT_EQ(f[0].cursorFirstLine, 11);  // underline: insert mode
  EXPECT_EQ(fieldIn(f[1]), filled("abc", 10));
  EXPECT_EQ(f[2].cursorColumn, kColumn);
  EXPECT_EQ(fieldIn(f[3]), filled("bc", 10));
  EXPECT_EQ(f[3].cursorColumn, kColumn);
  EXPECT_EQ(f[4].cursorColumn, kColumn + 2);
  EXPECT_EQ(text, padded("bc", 10));
  EXPECT_EQ(attributeAt(kRow, kColumn), kAttr);
  EXPECT_EQ(attributeAt(kRow, kColumn + 9), kAttr);
  EXPECT_EQ(machine->bells, 0);
}

TEST_F(TextFieldTest, KeyTable) {
  struct Case {
    const char* name;
    Bytes start;
    std::vector<KeyCode> keys;  // followed by Enter
    Bytes display;
    int bells;
  };
  const KeyCode bs = kKeyBackspace, home = kKeyHome, left = kKeyLeft, right = kKeyRight,
                end = kKeyEnd, del = kKeyDel;
  // A trailing x marks where the cursor ended up: in abc, Left goes before c, Backspace takes b
  // and x lands between a and c. Codes 1 and 255 beep although allCodes() contains them, so being
  // allowed does not make a key code a character.
  const Case cases[] = {
      {"backspace at the end", "ab", {bs}, "a", 0},
      {"backspace at the first position", "ab", {home, bs}, "ab", 0},
      {"backspace in the middle", "abc", {left, bs, 'x'}, "axc", 0},
      {"home inserts at the start", "ab", {home, 'x'}, "xab", 0},
      {"left stops at the first position", "ab", {left, left, left, 'x'}, "xab", 0},
      {"right stops at the used length", "ab", {home, right, right, right, 'x'}, "abx", 0},
      {"end goes after the last character", "ab", {home, end, 'x'}, "abx", 0},
      {"del at the edit position", "abc", {home, del}, "bc", 0},
      {"del after the text changes nothing", "ab", {del}, "ab", 0},
      {"a space typed in the middle", "ab", {left, ' '}, "a b", 0},
      {"unhandled keys beep",
       "ab",
       {kKeyF1, kKeyPageUp, kKeyPageDown, kKeyShiftTab, 1, 255},
       "ab",
       6},
  };
  for (const Case& c : cases) {
    SetUp();
    Bytes text = padded(c.start, 10);
    for (const KeyCode key : c.keys) machine->key(key);
    machine->key(kKeyEnter);
    EXPECT_EQ(run(text), kKeyEnter) << c.name;
    EXPECT_EQ(shown(), filled(c.display, 10)) << c.name;
    EXPECT_EQ(text, padded(c.display, 10)) << c.name;
    EXPECT_EQ(machine->bells, c.bells) << c.name;
  }
}

TEST_F(TextFieldTest, EnterTabUpAndDownCommitEscKeepsTheText) {
  for (const KeyCode ending : {kKeyEnter, kKeyTab, kKeyUp, kKeyDown}) {
    SetUp();
    Bytes text = padded("ab", 10);
    machine->type("cd").key(ending);
    EXPECT_EQ(run(text), ending);
    EXPECT_EQ(text, padded("abcd", 10)) << ending;
  }
  SetUp();
  Bytes text = padded("ab", 10);
  machine->type("cd").key(kKeyHome).key(kKeyDel).key(kKeyEsc);
  EXPECT_EQ(run(text), kKeyEsc);
  EXPECT_EQ(text, padded("ab", 10));
  EXPECT_EQ(shown(), filled("ab", 10));  // redrawn from the unchanged text
}

TEST_F(TextFieldTest, CommitDropsLeadingBlanksAndTrailingFill) {
  struct Case {
    Bytes start, typed, display, committed;
  };
  // The screen keeps leading blanks that the committed text loses: typing two blanks and x leaves
  // them shown, yet the text becomes x and nine blanks.
  const Case cases[] = {
      {"  ab", "", "  ab", "ab"},           // cursor after the last non-blank
      {"", "  x", "  x", "x"},              // leading blanks typed by the user
      {"", "a  ", "a  ", "a"},              // trailing blanks stay shown
      {"", "a\xB0\xB0", "a\xB0\xB0", "a"},  // fill typed at the end is lost
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    Bytes text = padded(c.start, 10);
    machine->type(c.typed).key(kKeyEnter);
    run(text);
    EXPECT_EQ(shown(), filled(c.display, 10)) << c.typed;
    EXPECT_EQ(text, padded(c.committed, 10)) << c.typed;
  }
  // A text of blanks only shows fill and starts at the first position.
  SetUp();
  Bytes blanks(10, ' ');
  machine->key(kKeyEnter);
  run(blanks);
  EXPECT_EQ(fieldIn(frame(0)), Bytes(10, kFill));
  EXPECT_EQ(frame(0).cursorColumn, kColumn);
}

TEST_F(TextFieldTest, TheFillCharacterIsTheCallers) {
  Bytes text = padded("ab", 6);
  KeyCode key = kDrawOnlyKey;
  editField(allCodes(), text, 0, mouseRow, mouseColumn, '.', kRow, kColumn, key, kAttr);
  EXPECT_EQ(shown(6), "ab....");
}

TEST_F(TextFieldTest, DrawOnlyKeyDrawsAndReturnsWithoutReading) {
  Bytes text = padded("ab", 10);
  // The script is empty: a field that waited would throw.
  EXPECT_EQ(run(text, -1, 0, allCodes(), kDrawOnlyKey), kDrawOnlyKey);
  EXPECT_EQ(shown(), filled("ab", 10));
  EXPECT_EQ(text, padded("ab", 10));
}

TEST_F(TextFieldTest, FullFieldHidesTheCursorAfterTheLastPosition) {
  Bytes text = "abcdefghij";
  machine->type("x").key(kKeyDel).key(kKeyBackspace).key(kKeyEnter);
  run(text);
  // Ten characters fill columns 10 to 19 and put the edit position at column 20, outside the
  // field. x and Del do nothing there and do not beep; Backspace removes j, and the cursor shows
  // again.
  const std::vector<ScreenSnapshot> f = frames();
  EXPECT_EQ(f[0].cursorColumn, kColumn + 10);
  EXPECT_FALSE(f[0].cursorVisible);
  EXPECT_EQ(fieldIn(f[2]), "abcdefghij");  // x and Del did nothing
  EXPECT_TRUE(f[3].cursorVisible);
  EXPECT_EQ(text, padded("abcdefghi", 10));
  EXPECT_EQ(machine->bells, 0);
}

TEST_F(TextFieldTest, InsertModeOnAFullFieldDropsTheLastCharacter) {
  Bytes text = "abcdefghij";
  // X pushes the ten letters right by one; the text keeps its size of ten, so j falls off.
  machine->key(kKeyHome).type("X").key(kKeyEnter);
  run(text);
  EXPECT_EQ(text, "Xabcdefghi");
}

TEST_F(TextFieldTest, TheInsertToggleCarriesOverFromFieldToField) {
  Bytes first = padded("ab", 10);
  machine->key(kKeyHome).key(kKeyIns).key(kKeyEnter);
  run(first);
  // Ins changes only the cursor shape at once: a block for overwrite.
  EXPECT_EQ(frame(2).cursorFirstLine, 0);
  EXPECT_EQ(rowTextIn(frame(2), kRow), rowTextIn(frame(1), kRow));
  EXPECT_EQ(insertToggleOn(), 1);

  Bytes second = padded("abcd", 10);
  // Clearing the screens restarts the frame numbers at 0. SetUp() is not used here, since a fresh
  // machine would also reset the insert toggle this test carries over.
  machine->screens.clear();
  machine->key(kKeyHome).type("XY").key(kKeyIns).type("Z").key(kKeyEnter);
  run(second);
  EXPECT_EQ(frame(0).cursorFirstLine, 0);  // still overwrite on entry
  EXPECT_EQ(frame(4).cursorFirstLine, 11);
  EXPECT_EQ(second, padded("XYZcd", 10));
}

TEST_F(TextFieldTest, CaseRuleByTheFirstAllowedCharacter) {
  // The literal is split after the marker because a hex escape takes as many hex digits as follow
  // it, and the letters A to F would be read as part of the number.
  const Bytes fileChars =
      "\x18"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_^$~!{}()@'`*.\\:\x8E";
  Bytes text(10, ' ');
  machine->type("ab c,d\x84").key(kKeyEnter);
  // Conversion comes before the allowed check: a is not in fileChars, but A is. Code 0x84 becomes
  // 0x8E in the same way, and the lower-case part below turns it back.
  run(text, 0, 0, fileChars);
  EXPECT_EQ(text, padded("ABCD\x8E", 10));  // blank and comma ignored, no beep
  EXPECT_EQ(machine->bells, 0);

  SetUp();
  Bytes lower(10, ' ');
  machine->type("ABC\x8E").key(kKeyEnter);
  run(lower, 0, 0,
      "\x19"
      "abc\x84");
  EXPECT_EQ(lower, padded("abc\x84", 10));

  SetUp();
  Bytes asTyped(10, ' ');
  machine->type("aB").key(kKeyEnter);
  run(asTyped, 0, 0, "aB");
  EXPECT_EQ(asTyped, padded("aB", 10));
}

TEST_F(TextFieldTest, APasteIsTypedUpToItsLineBreakByTheTypingRules) {
  struct Case {
    const char* name;
    Bytes start;
    std::vector<KeyCode> keys;  // before the paste
    std::string paste;
    Bytes allowed;
    Bytes display;
  };
  const Bytes upper =
      "\x18"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // In the width case two positions are free, so x and y go in and z is lost. In the last case the
  // first character becomes 0x82, and the two after it add nothing.
  const Case cases[] = {
      {"at the cursor", "ab", {kKeyHome}, "xy", allCodes(), "xyab"},
      {"over the text while overwriting", "abcd", {kKeyIns, kKeyHome}, "xy", allCodes(), "xycd"},
      {"up to the line break", "", {}, "abc\rXYZ\r", allCodes(), "abc"},
      {"up to the field's width", "abcdefgh", {}, "xyz", allCodes(), "abcdefghxy"},
      {"only allowed characters", "", {}, "1a2b3", "0123456789", "123"},
      {"the case rule", "", {}, "a-b", upper, "AB"},
      {"converted like typed ones", "", {}, "\u00e9\u00a0\u4e2dz", allCodes(), "\x82z"},
  };
  for (const Case& c : cases) {
    SetUp();
    Bytes text = padded(c.start, 10);
    for (const KeyCode key : c.keys) machine->key(key);
    machine->paste(c.paste).key(kKeyEnter);
    EXPECT_EQ(run(text, 0, 0, c.allowed), kKeyEnter) << c.name;
    // Fails if the line break inside the paste had ended the edit, because the Enter after it
    // would then still be waiting.
    EXPECT_TRUE(machine->scriptFinished()) << c.name;
    EXPECT_EQ(text, padded(c.display, 10)) << c.name;
    EXPECT_EQ(shown(), filled(c.display, 10)) << c.name;
    EXPECT_EQ(machine->bells, 0) << c.name;
  }
}

TEST_F(TextFieldTest, AClickAnywhereCommitsAndReportsItsCell) {
  Bytes text = padded("ab", 10);
  // The click ends the edit as Enter does, though it lies 15 rows below the field: c is committed
  // and the clicked cell is passed back.
  machine->type("c").click(20, 70);
  EXPECT_EQ(run(text, -1), kClickKey);
  EXPECT_EQ(mouseRow, 20);
  EXPECT_EQ(mouseColumn, 70);
  EXPECT_EQ(text, padded("abc", 10));
  EXPECT_TRUE(console().pointerShown);  // shown while the field waited
}

TEST_F(TextFieldTest, ZeroWidthFieldTakesNothingAndCommitsEmpty) {
  Bytes text;
  machine->type("a").key(kKeyEnter);
  EXPECT_EQ(run(text), kKeyEnter);
  EXPECT_EQ(text, "");
  EXPECT_EQ(machine->bells, 0);
}

// A 20-character text in 8 columns; a sentinel stands in the cell after them.
class ScrollingFieldTest : public TextFieldTest {
 protected:
  static constexpr int kView = 8;
  void SetUp() override {
    TextFieldTest::SetUp();
    // Guards the cells next to the view, columns 18 and 9. They are written after the base
    // SetUp(), whose fresh machine would wipe them.
    writeAt(kRow, kColumn + kView, "|", 7, 0);
    writeAt(kRow, kColumn - 1, "|", 7, 0);
  }
  // The field's cells and the cursor stayed inside the view in every frame.
  void expectInsideTheView() {
    for (const ScreenSnapshot& f : frames()) {
      EXPECT_GE(f.cursorColumn, kColumn);
      // A scrolling view keeps the cursor within its 8 cells even after the last character; an
      // unscrolled field lets it stand one cell further.
      EXPECT_LE(f.cursorColumn, kColumn + kView - 1);
      EXPECT_EQ(testing::charIn(f, kRow, kColumn + kView), '|');
      EXPECT_EQ(testing::charIn(f, kRow, kColumn - 1), '|');
    }
    EXPECT_EQ(charAt(kRow, kColumn + kView), '|');
    EXPECT_EQ(attributeAt(kRow, kColumn + kView), 7);
  }
  Bytes frameView(std::size_t i) { return fieldIn(frame(i), kView); }
};

TEST_F(ScrollingFieldTest, ShownOnlyItGivesTheEndOfALongText) {
  Bytes text = "C:\\DIRS\\SUB\\FILE.TXT";
  ASSERT_EQ(text.size(), 20u);
  run(text, 0, kView, allCodes(), kDrawOnlyKey);
  EXPECT_EQ(shown(kView), "FILE.TXT");
  EXPECT_EQ(charAt(kRow, kColumn + kView), '|');
  EXPECT_EQ(text, "C:\\DIRS\\SUB\\FILE.TXT");
}

TEST_F(ScrollingFieldTest, EditingScrollsToKeepTheCursorInView) {
  Bytes text = "ABCDEFGHIJKLMNOPQRST";
  machine->key(kKeyHome);
  // The nine Rights go from A to J, position 10, so the view has to start at position 3, C. Frame
  // 10 shows this, as Home is key 0 and the Rights are keys 1 to 9.
  for (int i = 0; i < 9; ++i) machine->key(kKeyRight);
  machine->key(kKeyEnd).key(kKeyBackspace).key(kKeyEnter);
  run(text, -1, kView);
  // At the end the view shows seven characters and the blank cursor cell.
  EXPECT_EQ(frameView(0), "NOPQRST ");
  EXPECT_EQ(frame(0).cursorColumn, kColumn + kView - 1);
  EXPECT_FALSE(frame(0).cursorVisible);
  EXPECT_EQ(frameView(1), "ABCDEFGH");
  EXPECT_EQ(frame(1).cursorColumn, kColumn);
  EXPECT_TRUE(frame(1).cursorVisible);
  EXPECT_EQ(frameView(10), "CDEFGHIJ");  // after nine Rights
  EXPECT_EQ(frame(10).cursorColumn, kColumn + 7);
  EXPECT_EQ(frameView(11), "NOPQRST ");
  EXPECT_EQ(frameView(12), "MNOPQRS\xB0");  // Backspace: the last position is free
  EXPECT_EQ(frame(12).cursorColumn, kColumn + kView - 1);
  expectInsideTheView();
  // The text is never cut; on return the end of what it holds is in view.
  EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRS ");
  EXPECT_EQ(shown(kView), "LMNOPQRS");
}

TEST_F(ScrollingFieldTest, TypingPastTheViewAndBack) {
  Bytes text = padded("AB", 20);
  machine->type("CDEFGHIJ").key(kKeyHome).key(kKeyDel).key(kKeyLeft).key(kKeyEnd);
  // Del has removed A, so nine characters remain and 11 of these 14 fit; V, W and X are dropped.
  // At the end Right and Del do nothing, while Backspace takes U.
  machine->type("KLMNOPQRSTUVWX").key(kKeyRight).key(kKeyBackspace).key(kKeyDel);
  machine->key(kKeyEsc);
  run(text, 0, kView);
  EXPECT_EQ(frameView(0), filled("AB", kView));
  EXPECT_EQ(frameView(8), "DEFGHIJ\xB0");  // cursor after J, in the last cell
  EXPECT_EQ(frame(8).cursorColumn, kColumn + 7);
  EXPECT_EQ(frameView(9), "ABCDEFGH");
  expectInsideTheView();
  EXPECT_EQ(text, padded("AB", 20));  // Esc: unchanged
  EXPECT_EQ(shown(kView), filled("AB", kView));
}

TEST_F(ScrollingFieldTest, APasteScrollsTheViewToTheCursor) {
  Bytes text = padded("AB", 20);
  machine->paste("CDEFGHIJKL").key(kKeyEnter);
  run(text, 0, kView);
  // A paste makes no frame of its own, so frame 0 is the one taken as Enter arrives. With 12
  // characters the cursor is at position 13, and the view starts at position 6, F.
  EXPECT_EQ(frameView(0), "FGHIJKL\xB0");
  EXPECT_EQ(frame(0).cursorColumn, kColumn + kView - 1);
  expectInsideTheView();
  EXPECT_EQ(text, padded("ABCDEFGHIJKL", 20));
}

TEST_F(ScrollingFieldTest, AViewAsWideAsTheTextDoesNotScroll) {
  Bytes text = padded("ab", kView);
  machine->type("cdefgh").key(kKeyEnter);
  run(text, 0, kView);
  // With nothing to scroll, the full field behaves as it does without a view: the cursor is hidden
  // one cell past the end, which expectInsideTheView() would reject.
  EXPECT_EQ(frames().back().cursorColumn, kColumn + kView);
  EXPECT_FALSE(frames().back().cursorVisible);
  EXPECT_EQ(text, "abcdefgh");
}

TEST(TextFieldEdge, NeverWritesPastTheScreensRightEdge) {
  testing::freshMachine().type("Z").key(kKeyEnter);
  Bytes text = "ABCDEFGHIJ";
  int mouseRow = 0, mouseColumn = 0;
  KeyCode key = 0;
  // Ten positions from column 75 would reach column 84, so six of them are on the screen. Cells
  // beyond column 80 must be skipped while the text keeps its full length.
  editField(allCodes(), text, 0, mouseRow, mouseColumn, 176, 3, 75, key, kAttr);
  EXPECT_LE(console().cursorColumn, kScreenColumns);
  EXPECT_EQ(rowText(4, 1, 1), " ");  // nothing wrapped to the next row
  EXPECT_EQ(text, "ABCDEFGHIJ");
}

}  // namespace
}  // namespace swaptex
