/*
 * Draws windows and saves and restores screen regions on a scripted console, then compares
 * characters and attributes with what is expected. The ScreenTest fixture fills the screen with a
 * pattern first, so a stray write shows up as a changed byte. Several tests copy the screen with
 * screenBytes() and compare against that copy later. A region has to be saved before the window
 * that covers it is drawn, and overlapping regions go back last saved first.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include "tests/support/machine.h"

namespace swaptex {
namespace {

using testing::rowText;
using testing::screenBytes;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::freshMachine();
    // A patterned screen, so that every cell a primitive touches shows.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const int at = cellOffset(row, column);
        // A cell is a character byte followed by its attribute byte. Cell (7, 21) gets 'c' (28 %
        // 26 = 2) and 0x25 (21 % 8 = 5). The attributes stay within 0x20 to 0x27, so they can't be
        // mistaken for the shadow's 8 or a window's 0x70.
        console().cells[at] = static_cast<std::uint8_t>('a' + (row + column) % 26);
        console().cells[at + 1] = static_cast<std::uint8_t>(0x20 + column % 8);
      }
    }
  }
};

TEST(SplitAttribute, GivesTheLowAndHighNibbles) {
  int fg = -1, bg = -1;
  splitAttribute(0x4F, fg, bg);
  EXPECT_EQ(fg, 15);
  EXPECT_EQ(bg, 4);
  splitAttribute(112, fg, bg);
  EXPECT_EQ(fg, 0);
  EXPECT_EQ(bg, 7);
}

TEST_F(ScreenTest, TitleSitsBetweenItsMarksWithTheOddHorizontalOnTheRight) {
  drawWindow("Help", 3, 10, 8, 40, 0x1E, 0, 1);
  // Columns 10 to 40 make 31 cells. Without the two corners 29 remain, and the title with its
  // blanks and marks takes 8, so 21 horizontals are left: 10 before the title and 11 after it.
  const Bytes expected = "\xDA" + Bytes(10, '\xC4') + "\xB4 Help \xC3" + Bytes(11, '\xC4') + "\xBF";
  EXPECT_EQ(expected.size(), 31u);
  EXPECT_EQ(rowText(3, 10, 40), expected);
  EXPECT_EQ(attributeAt(3, 10), 0x1E);
}

TEST_F(ScreenTest, FramesOfEveryStyle) {
  struct Case {
    FrameStyle style;
    Bytes top, middle, bottom;
  };
  const Case cases[] = {
      {1, "\xDA\xC4\xC4\xC4\xBF", "\xB3   \xB3", "\xC0\xC4\xC4\xC4\xD9"},
      {2, "\xC9\xCD\xCD\xCD\xBB", "\xBA   \xBA", "\xC8\xCD\xCD\xCD\xBC"},
      {3, "\xD5\xCD\xCD\xCD\xB8", "\xB3   \xB3", "\xD4\xCD\xCD\xCD\xBE"},
      {4, "\xD6\xC4\xC4\xC4\xB7", "\xBA   \xBA", "\xD3\xC4\xC4\xC4\xBD"},
      {0, "     ", "     ", "     "},
      {5, "     ", "     ", "     "},
  };
  for (const Case& c : cases) {
    drawWindow("", 2, 2, 4, 6, 0x70, 0, c.style);
    EXPECT_EQ(rowText(2, 2, 6), c.top) << c.style;
    EXPECT_EQ(rowText(3, 2, 6), c.middle) << c.style;
    EXPECT_EQ(rowText(4, 2, 6), c.bottom) << c.style;
    for (int column = 2; column <= 6; ++column) EXPECT_EQ(attributeAt(2, column), 0x70);
  }
}

TEST_F(ScreenTest, ShadowShadesRightAndBelowButNotTheCornerCells) {
  const Bytes before = screenBytes();
  drawWindow("", 5, 10, 9, 20, 0x70, 1, 1);
  for (int row = 6; row <= 10; ++row) {
    EXPECT_EQ(attributeAt(row, 21), 8) << row;
    EXPECT_EQ(attributeAt(row, 22), 8) << row;
  }
  for (int column = 12; column <= 22; ++column) EXPECT_EQ(attributeAt(10, column), 8) << column;
  // Shadow cells keep the characters they showed.
  EXPECT_EQ(charAt(7, 21), static_cast<std::uint8_t>(before[cellOffset(7, 21)]));
  // The shadow starts one row below the window's top and two columns in from its left, so the
  // cells beside the top row and under the first two columns keep their attributes, as does row 11
  // beneath it.
  for (const auto& [row, column] : {std::pair{5, 21}, {5, 22}, {10, 10}, {10, 11}, {11, 12}}) {
    EXPECT_EQ(attributeAt(row, column),
              static_cast<std::uint8_t>(before[cellOffset(row, column) + 1]))
        << row << "," << column;
  }
  EXPECT_EQ(console().foreground, 8);
  EXPECT_EQ(console().background, 0);
  EXPECT_FALSE(console().cursorVisible);
}

TEST_F(ScreenTest, ShadowFlagOtherThanOneDrawsAndSavesNoShadow) {
  const Bytes before = screenBytes();
  drawWindow("", 5, 10, 9, 20, 0x70, 2, 1);
  EXPECT_EQ(attributeAt(7, 21), static_cast<std::uint8_t>(before[cellOffset(7, 21) + 1]));
  EXPECT_EQ(console().foreground, 0);
  EXPECT_EQ(console().background, 7);
  // Eleven columns give 22 bytes and an end byte, so 23 a row for 5 rows. Flag 1 adds the shadow's
  // two columns and one row: 13 * 2 + 1 = 27 for 6 rows.
  EXPECT_EQ(saveScreenRegion(5, 10, 9, 20, 2).size(), 3u + 5 * 23);
  EXPECT_EQ(saveScreenRegion(5, 10, 9, 20, 1).size(), 3u + 6 * 27);
}

TEST_F(ScreenTest, TwoRowWindowHasNoInterior) {
  drawWindow("", 5, 10, 6, 14, 0x70, 0, 2);
  EXPECT_EQ(rowText(5, 10, 14), "\xC9\xCD\xCD\xCD\xBB");
  EXPECT_EQ(rowText(6, 10, 14), "\xC8\xCD\xCD\xCD\xBC");
}

TEST_F(ScreenTest, RegionHeaderAndRowLayout) {
  const SavedRegion narrow = saveScreenRegion(4, 7, 5, 7, 0);
  // The header is the row length in bytes without the end byte, right-aligned in three characters:
  // 2 for one column, 24 for twelve, 160 for eighty.
  EXPECT_EQ(narrow.substr(0, 3), "  2");
  EXPECT_EQ(narrow.size(), 3u + 2 * 3);
  EXPECT_EQ(narrow[3], static_cast<char>(charAt(4, 7)));
  EXPECT_EQ(narrow[4], static_cast<char>(attributeAt(4, 7)));
  EXPECT_EQ(narrow[5], '\xFF');
  EXPECT_EQ(saveScreenRegion(1, 1, 1, 12, 0).substr(0, 3), " 24");
  const SavedRegion full = saveScreenRegion(1, 1, 25, 80, 0);
  EXPECT_EQ(full.substr(0, 3), "160");
  EXPECT_EQ(full.size(), 3u + 25 * 161);
}

TEST_F(ScreenTest, RowsThatLookLikeMarkersOrHeadersRestoreUnchanged) {
  // First cell character 255, then cells that repeat the header's bytes.
  writeCells(cellOffset(3, 3), Bytes("\xFF\x01"
                                     "  \x02"
                                     "6\x03",
                                     6));
  // Restoring has to take the row length from the header; looking for the 0xFF end byte would stop
  // inside this row.
  writeCells(cellOffset(4, 3), Bytes("\xFF\xFF\xFF\xFF\xFF\xFF", 6));
  const Bytes before = screenBytes();
  const SavedRegion region = saveScreenRegion(3, 3, 4, 5, 0);
  EXPECT_EQ(region.substr(0, 3), "  6");
  drawWindow("", 3, 3, 4, 5, 0x70, 0, 1);
  restoreScreenRegion(region, 3, 3);
  EXPECT_EQ(screenBytes(), before);
}

TEST_F(ScreenTest, NestedRegionsRestoreInReverseOrder) {
  const Bytes before = screenBytes();
  const SavedRegion a = saveScreenRegion(3, 5, 12, 40, 1);
  drawWindow("A", 3, 5, 12, 40, 0x70, 1, 1);
  const Bytes withA = screenBytes();
  // B overlaps A, so this copy holds part of A's window. Restoring a first would let b put that
  // part back on the screen.
  const SavedRegion b = saveScreenRegion(8, 30, 20, 70, 1);
  drawWindow("B", 8, 30, 20, 70, 0x1F, 1, 2);
  restoreScreenRegion(b, 8, 30);
  EXPECT_EQ(screenBytes(), withA);
  restoreScreenRegion(a, 3, 5);
  EXPECT_EQ(screenBytes(), before);
}

TEST_F(ScreenTest, FullRegionRestoredLowShowsOnlyItsFirstRows) {
  const SavedRegion full = saveScreenRegion(1, 1, 25, 80, 0);
  const Bytes before = screenBytes();
  const Bytes firstRow = before.substr(0, kRowBytes);
  setColourPair(7, 0);
  clearScreen();
  // Placed at row 25, the 25 saved rows have just one row of screen left; the rest must be dropped
  // without touching row 24.
  restoreScreenRegion(full, 25, 1);
  EXPECT_EQ(readCells(cellOffset(25, 1), kRowBytes), firstRow);
  EXPECT_EQ(rowText(24), Bytes(80, ' '));
  restoreScreenRegion(full, 1, 1);
  EXPECT_EQ(screenBytes(), before);
}

TEST_F(ScreenTest, WindowsBeyondTheScreenAreClipped) {
  drawWindow("A title far too long for this window", 20, 70, 30, 95, 0x70, 1, 1);
  drawWindow("", -5, -5, 2, 3, 0x70, 1, 3);
  EXPECT_EQ(charAt(20, 70), 0xDA);
  EXPECT_EQ(charAt(2, 3), 0xBE);
  const SavedRegion region = saveScreenRegion(24, 75, 28, 90, 1);
  restoreScreenRegion(region, 24, 75);
  restoreScreenRegion(region, -3, -10);
  restoreScreenRegion("", 1, 1);
  restoreScreenRegion("abc", 1, 1);
  EXPECT_EQ(charAt(20, 70), 0xDA);
}

}  // namespace
}  // namespace swaptex
