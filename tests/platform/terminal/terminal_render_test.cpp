#include "platform/terminal/terminal_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace swaptex {
namespace {

// Just enough of a terminal to replay frames: cursor moves, the colour
// SGRs the renderer uses, clearing, cursor modes and UTF-8 glyphs. Fails
// the test on anything else, such as a raw control byte. It may be larger
// than the screen, which it then expects at the given offset.
struct FakeTerminal {
  struct Cell {
    char32_t glyph = U' ';
    int attribute = -1;
  };
  explicit FakeTerminal(int height = kScreenRows, int width = kScreenColumns, int screenTop = 0,
                        int screenLeft = 0)
      : rows(height),
        columns(width),
        rowOffset(screenTop),
        columnOffset(screenLeft),
        cells(static_cast<std::size_t>(height * width)) {}
  int rows;
  int columns;
  int rowOffset;
  int columnOffset;
  std::vector<Cell> cells;
  int row = 1;
  int column = 1;
  int attribute = -1;
  bool cursorVisible = false;
  std::string cursorShape;

  Cell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + c - 1)]; }

  void applySgr(std::string_view parameters) {
    int foreground = attribute < 0 ? 7 : attribute & 0x0F;
    int background = attribute < 0 ? 0 : attribute >> 4;
    std::size_t start = 0;
    while (start <= parameters.size()) {
      const std::size_t end = std::min(parameters.find(';', start), parameters.size());
      const int code = std::stoi(std::string(parameters.substr(start, end - start)));
      // ANSI to PC colour order is the same swap both ways.
      static constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      if (code >= 30 && code <= 37)
        foreground = kPcOfAnsi[code - 30];
      else if (code >= 90 && code <= 97)
        foreground = 8 + kPcOfAnsi[code - 90];
      else if (code >= 40 && code <= 47)
        background = kPcOfAnsi[code - 40];
      else if (code >= 100 && code <= 107)
        background = 8 + kPcOfAnsi[code - 100];
      else
        ADD_FAILURE() << "unexpected SGR " << code;
      start = end + 1;
    }
    attribute = background << 4 | foreground;
  }

  void feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (bytes[0] == '\x1b') {
        ASSERT_GE(bytes.size(), 2u);
        ASSERT_EQ(bytes[1], '[') << "escape that is not a CSI";
        std::size_t end = 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
        ASSERT_LT(end, bytes.size()) << "unterminated CSI";
        const std::string_view body = bytes.substr(2, end - 2);
        const char final = bytes[end];
        const std::string whole(bytes.substr(0, end + 1));
        bytes.remove_prefix(end + 1);
        if (final == 'H' && body.empty()) {
          row = column = 1;
        } else if (final == 'H') {
          const std::size_t semicolon = body.find(';');
          row = std::stoi(std::string(body.substr(0, semicolon)));
          column = std::stoi(std::string(body.substr(semicolon + 1)));
        } else if (final == 'J' && body == "2") {
          for (Cell& cell : cells) cell = Cell{};
        } else if (final == 'm' && body == "0") {
          attribute = -1;
        } else if (final == 'm') {
          applySgr(body);
        } else if (whole == "\x1b[?25l" || whole == "\x1b[?25h") {
          cursorVisible = final == 'h';
        } else if (final == 'q' || final == 'c') {
          cursorShape = whole;
        } else {
          ADD_FAILURE() << "unexpected sequence ESC" << whole.substr(1);
        }
        continue;
      }
      char32_t glyph = 0;
      const int length = decodeUtf8(bytes, glyph);
      ASSERT_GT(length, 0) << "invalid UTF-8";
      ASSERT_GE(glyph, 0x20u) << "raw control byte " << static_cast<int>(glyph);
      ASSERT_NE(glyph, 0x7Fu) << "raw DEL";
      ASSERT_TRUE(row >= 1 && row <= rows && column >= 1 && column <= columns);
      at(row, column) = {glyph, attribute};
      if (column < columns) ++column;  // no autowrap
      bytes.remove_prefix(static_cast<std::size_t>(length));
    }
  }

  // Differences from what the screen with the pointer should show, with
  // blanks in the default colours around it.
  std::string mismatch(const ConsoleState& screen, const PointerDraw& pointer) {
    for (int tr = 1; tr <= rows; ++tr) {
      for (int tc = 1; tc <= columns; ++tc) {
        const int r = tr - rowOffset;
        const int c = tc - columnOffset;
        const Cell& cell = at(tr, tc);
        const std::string where = "cell " + std::to_string(tr) + "," + std::to_string(tc);
        if (r < 1 || r > kScreenRows || c < 1 || c > kScreenColumns) {
          if (cell.glyph != U' ' || cell.attribute != -1) return where + " around the screen";
          continue;
        }
        const auto offset = static_cast<std::size_t>(cellOffset(r, c));
        int expected = screen.cells[offset + 1];
        if (screen.pointerShown && pointer.known && pointer.row == r && pointer.column == c) {
          expected ^= kPointerXor;
        }
        if (cell.glyph != glyphOf(screen.cells[offset]) || cell.attribute != expected) return where;
      }
    }
    if (cursorVisible != screen.cursorVisible) return "cursor visibility";
    if (screen.cursorVisible &&
        (row != screen.cursorRow + rowOffset || column != screen.cursorColumn + columnOffset)) {
      return "cursor position";
    }
    return "";
  }
};

int countOf(const std::string& text, std::string_view what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

class TerminalRender : public ::testing::Test {
 protected:
  TerminalRender() {
    for (int r = 1; r <= kScreenRows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) put(r, c, ' ', 0x07);
    }
    screen.cursorVisible = false;
  }

  void put(int row, int column, int character, int attribute) {
    const auto offset = static_cast<std::size_t>(cellOffset(row, column));
    screen.cells[offset] = static_cast<std::uint8_t>(character);
    screen.cells[offset + 1] = static_cast<std::uint8_t>(attribute);
  }

  // Renders, replays on the fake terminal and checks it shows the screen.
  std::string frame() {
    const std::string out = renderFrame(sent, screen, pointer, traits);
    terminal.feed(out);
    EXPECT_EQ(terminal.mismatch(screen, pointer), "");
    return out;
  }

  // Rounds of random cell edits, pointer moves and cursor changes, each
  // rendered and checked; the seed makes them repeatable.
  void randomEditsStayInStep(std::uint32_t seed, int rounds) {
    const auto next = [&seed](std::uint32_t limit) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % limit);
    };
    screen.pointerShown = true;
    for (int round = 0; round < rounds; ++round) {
      for (int i = next(30); i > 0; --i) {
        put(1 + next(kScreenRows), 1 + next(kScreenColumns), next(256), next(256));
      }
      pointer = {next(4) != 0, 1 + next(kScreenRows), 1 + next(kScreenColumns)};
      screen.cursorVisible = next(2) == 0;
      screen.cursorRow = 1 + next(kScreenRows);
      screen.cursorColumn = 1 + next(kScreenColumns);
      frame();
      ASSERT_FALSE(HasFailure()) << "round " << round;
    }
  }

  ConsoleState screen;
  RenderState sent;
  PointerDraw pointer;
  TerminalTraits traits;
  FakeTerminal terminal;
};

TEST_F(TerminalRender, FirstFrameDrawsEverythingAndASecondOneNothing) {
  for (int i = 0; i < 256; ++i) put(3 + i / 80, 1 + i % 80, i, i);
  screen.cursorVisible = true;
  screen.cursorRow = 7;
  screen.cursorColumn = 9;
  const std::string first = frame();
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(renderFrame(sent, screen, pointer, traits), "");
}

TEST_F(TerminalRender, OnlyChangedCellsAreSent) {
  frame();
  put(5, 10, 'X', 0x07);
  EXPECT_EQ(frame(), "\x1b[5;10HX");
  put(5, 10, 'Y', 0x1E);
  EXPECT_EQ(frame(), "\x1b[5;10H\x1b[93;44mY");
  // Adjacent cells need one move; the colour stays selected.
  put(6, 1, 'a', 0x1E);
  put(6, 2, 'b', 0x1E);
  EXPECT_EQ(frame(), "\x1b[6;1Hab");
  put(6, 4, 'c', 0x1E);
  put(6, 9, 'd', 0x1E);
  EXPECT_EQ(frame(), "\x1b[6;4Hc\x1b[6;9Hd");
  // Without autowrap the cursor does not move on past the last column.
  put(7, 80, 'e', 0x1E);
  put(8, 1, 'f', 0x1E);
  EXPECT_EQ(frame(), "\x1b[7;80He\x1b[8;1Hf");
}

TEST_F(TerminalRender, CellsShowGlyphsNeverControlBytes) {
  frame();
  put(2, 1, 27, 0x07);
  EXPECT_EQ(frame(), "\x1b[2;1H\u2190");
  put(2, 1, 0, 0x07);
  EXPECT_EQ(frame(), "\x1b[2;1H ");
  // The fake terminal rejects any raw control byte in the frames.
  for (int i = 0; i < 32; ++i) put(4, 1 + i, i, 0x07);
  put(4, 40, 127, 0x07);
  const std::string out = frame();
  EXPECT_EQ(countOf(out, "\x1b"), 2);  // the two cursor moves
}

TEST_F(TerminalRender, ColoursMapToAnsi) {
  struct Case {
    int attribute;
    const char* xterm;
    const char* linuxConsole;
  };
  const Case cases[] = {
      {0x07, "\x1b[37;40m", "\x1b[0;37;40m"},   {0x1E, "\x1b[93;44m", "\x1b[0;1;33;44m"},
      {0x08, "\x1b[90;40m", "\x1b[0;1;30;40m"}, {0x4F, "\x1b[97;41m", "\x1b[0;1;37;41m"},
      {0x30, "\x1b[30;46m", "\x1b[0;30;46m"},   {0x62, "\x1b[32;43m", "\x1b[0;32;43m"},
      {0xF0, "\x1b[30;107m", "\x1b[0;30;47m"},  {0x9D, "\x1b[95;104m", "\x1b[0;1;35;44m"},
      {0x51, "\x1b[34;45m", "\x1b[0;34;45m"},
  };
  for (const Case& c : cases) {
    TerminalTraits console;
    console.linuxConsole = true;
    EXPECT_EQ(attributeSgr(c.attribute, TerminalTraits{}), c.xterm) << c.attribute;
    EXPECT_EQ(attributeSgr(c.attribute, console), c.linuxConsole) << c.attribute;
  }
}

// NO_COLOR: black and white, yet what colour set apart stays apart.
TEST_F(TerminalRender, WithoutColoursReverseVideoAndUnderliningMarkWhatColourDid) {
  TerminalTraits monochrome;
  monochrome.noColour = true;
  struct Case {
    int attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x70, "\x1b[0;7m"},    // a box or the bar: black on grey
      {0x74, "\x1b[0;7;4m"},  // its red text, or a hot key
      {0x07, "\x1b[0m"},      // grey on black
      {0x1E, "\x1b[0;4;1m"},  // yellow on blue: a frame, a highlight
      {0x17, "\x1b[0m"},      // grey on blue: the window's text
      {0x4F, "\x1b[0;1m"},    // a button: white on red, plain inside a grey box
      {0x08, "\x1b[0;2m"},    // a shadow
      {0xF0, "\x1b[0;7m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attributeSgr(c.attribute, monochrome), c.sgr) << c.attribute;
  }
  // No colour at all reaches the terminal: only reset, bold, faint,
  // underline and reverse.
  for (int attribute = 0; attribute < 256; ++attribute) {
    const std::string sgr = attributeSgr(attribute, monochrome);
    ASSERT_TRUE(sgr.starts_with("\x1b[") && sgr.ends_with("m")) << sgr;
    std::stringstream parameters(sgr.substr(2, sgr.size() - 3));
    for (std::string parameter; std::getline(parameters, parameter, ';');) {
      EXPECT_TRUE(parameter == "0" || parameter == "1" || parameter == "2" || parameter == "4" ||
                  parameter == "7")
          << attribute << ": " << parameter;
    }
  }
}

// In a locale that is not UTF-8: lines and shades from the terminal's
// line-drawing set, every other glyph a plain ASCII stand-in, nothing
// outside ASCII.
TEST_F(TerminalRender, WithoutUtf8LinesComeFromTheLineDrawingSetAndTheRestIsAscii) {
  TerminalTraits plain;
  plain.utf8 = false;
  plain.lineDrawingPairs = "aaqqxxllkkmmjjnnttuuvvww00";
  plain.enterLineDrawing = "\x0e";
  plain.exitLineDrawing = "\x0f";
  struct Case {
    std::uint8_t byte;
    const char* glyph;
    bool lineDrawing;
  };
  const Case cases[] = {
      {'A', "A", false}, {196, "q", true},  {205, "q", true},  {179, "x", true},  {201, "l", true},
      {206, "n", true},  {176, "a", true},  {219, "0", true},  {132, "a", false}, {254, "#", false},
      {0, " ", false},   {220, "_", false}, {227, "p", false}, {24, "^", false},  {27, "<", false},
  };
  for (const Case& c : cases) {
    bool lineDrawing = true;
    EXPECT_EQ(cellGlyph(c.byte, plain, lineDrawing), c.glyph) << int{c.byte};
    EXPECT_EQ(lineDrawing, c.lineDrawing) << int{c.byte};
  }
  // Without a line-drawing set, lines are ASCII too.
  TerminalTraits bare;
  bare.utf8 = false;
  bool lineDrawing = true;
  EXPECT_EQ(cellGlyph(201, bare, lineDrawing), "+");
  EXPECT_FALSE(lineDrawing);
  for (int byte = 0; byte < 256; ++byte) {
    const std::string glyph = cellGlyph(static_cast<std::uint8_t>(byte), bare, lineDrawing);
    ASSERT_EQ(glyph.size(), 1u) << byte;
    EXPECT_TRUE(glyph[0] >= 32 && glyph[0] < 127) << byte;
  }
  // A frame ends in the usual set.
  RenderState drawn;
  ConsoleState cells;
  cells.cells.fill(0);
  cells.cells[0] = 196;
  cells.cells[1] = 0x07;
  const std::string frame = renderFrame(drawn, cells, PointerDraw{}, plain);
  EXPECT_NE(frame.find("\x0eq"), std::string::npos);
  EXPECT_FALSE(drawn.lineDrawing);
  EXPECT_EQ(frame.rfind('\x0f'), frame.find_last_of("\x0e\x0f"));
}

// In a single-byte locale such as Latin-1, a glyph the charset has goes out
// as its byte there (a typed é shows as é, not e); the rest as without it.
TEST_F(TerminalRender, ASingleByteLocaleShowsTheGlyphsItHas) {
  TerminalTraits latin1;
  latin1.utf8 = false;
  latin1.glyphBytes = glyphBytesIn("ISO-8859-1");
  latin1.lineDrawingPairs = "qqxx";
  latin1.enterLineDrawing = "\x0e";
  latin1.exitLineDrawing = "\x0f";
  struct Case {
    std::uint8_t byte;
    const char* glyph;
    bool lineDrawing;
  };
  const Case cases[] = {
      {'A', "A", false},    {130, "\xE9", false}, {132, "\xE4", false}, {129, "\xFC", false},
      {144, "\xC9", false}, {225, "\xDF", false}, {248, "\xB0", false}, {196, "q", true},
      {254, "#", false},    {0, " ", false},      {127, "^", false},
  };
  for (const Case& c : cases) {
    bool lineDrawing = true;
    EXPECT_EQ(cellGlyph(c.byte, latin1, lineDrawing), c.glyph) << int{c.byte};
    EXPECT_EQ(lineDrawing, c.lineDrawing) << int{c.byte};
  }
  // ASCII has only its own; a charset iconv does not know has none.
  const std::array<char, 256> ascii = glyphBytesIn("ANSI_X3.4-1968");
  EXPECT_EQ(ascii['a'], 'a');
  EXPECT_EQ(ascii[130], 0);
  EXPECT_EQ(ascii[127], 0);
  const std::array<char, 256> unknown = glyphBytesIn("NO-SUCH-CHARSET");
  EXPECT_TRUE(std::all_of(unknown.begin(), unknown.end(), [](char b) { return b == 0; }));
  // A multi-byte charset gives no single bytes beyond ASCII.
  const std::array<char, 256> japanese = glyphBytesIn("EUC-JP");
  EXPECT_EQ(japanese[196], 0);
  // Code page 437 itself: its bytes for the glyphs of the control ranges
  // would be controls to the terminal.
  const std::array<char, 256> pc = glyphBytesIn("IBM437");
  EXPECT_EQ(pc[1], 0);
  EXPECT_EQ(pc[27], 0);
  EXPECT_EQ(pc[155], 0);
  EXPECT_EQ(pc[225], '\xE1');
}

TEST_F(TerminalRender, PointerInvertsItsCellWithoutTouchingTheStore) {
  put(3, 4, 'p', 0x1E);
  screen.pointerShown = true;
  pointer = {true, 3, 4};
  frame();
  EXPECT_EQ(terminal.at(3, 4).attribute, 0x1E ^ 0x77);
  EXPECT_EQ(screen.cells[static_cast<std::size_t>(cellOffset(3, 4)) + 1], 0x1E);

  pointer = {true, 10, 20};
  const std::string moved = frame();
  EXPECT_EQ(countOf(moved, "H"), 2) << "exactly the two cells";
  EXPECT_EQ(terminal.at(3, 4).attribute, 0x1E);

  screen.pointerShown = false;
  EXPECT_EQ(frame(), "\x1b[10;20H\x1b[37;40m ");
  screen.pointerShown = true;
  pointer.known = false;
  EXPECT_EQ(frame(), "");
}

TEST_F(TerminalRender, CursorModesChangeOnlyWhenAsked) {
  frame();
  screen.cursorVisible = true;
  screen.cursorRow = 12;
  screen.cursorColumn = 40;
  EXPECT_EQ(frame(), "\x1b[12;40H\x1b[?25h");
  screen.cursorColumn = 41;
  EXPECT_EQ(frame(), "\x1b[12;41H");
  // A changed cell moves the terminal's cursor, so it is put back.
  put(1, 1, 'z', 0x07);
  EXPECT_EQ(frame(), "\x1b[1;1Hz\x1b[12;41H");
  screen.cursorFirstLine = 0;
  screen.cursorLastLine = 13;
  EXPECT_EQ(frame(), "\x1b[2 q");
  screen.cursorFirstLine = 11;
  screen.cursorLastLine = 12;
  EXPECT_EQ(frame(), "\x1b[4 q");
  screen.cursorVisible = false;
  EXPECT_EQ(frame(), "\x1b[?25l");
  EXPECT_EQ(frame(), "");
}

TEST_F(TerminalRender, LinuxConsoleCursorShapes) {
  TerminalTraits console;
  console.linuxConsole = true;
  EXPECT_EQ(cursorShapeSequence(kCursorBlock, console), "\x1b[?6c");
  EXPECT_EQ(cursorShapeSequence(kCursorUnderline, console), "\x1b[?2c");
  EXPECT_EQ(cursorShapeOf(0), kCursorBlock);
  EXPECT_EQ(cursorShapeOf(6), kCursorBlock);
  EXPECT_EQ(cursorShapeOf(11), kCursorUnderline);
}

TEST_F(TerminalRender, InvalidatingRedrawsInFull) {
  frame();
  const std::string again = renderFrame(sent, screen, pointer, traits);
  EXPECT_EQ(again, "");
  invalidateRender(sent);
  FakeTerminal fresh;  // the terminal may have lost everything
  terminal = fresh;
  const std::string full = frame();
  EXPECT_EQ(full.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST_F(TerminalRender, RandomEditsStayInStep) {
  randomEditsStayInStep(12345, 200);
}

TEST_F(TerminalRender, SizeNoticeAsksForAtLeast80x25) {
  frame();
  const std::string notice = renderSizeNotice(sent, 20, 60);
  EXPECT_NE(notice.find("80x25"), std::string::npos);
  EXPECT_NE(notice.find("60x20"), std::string::npos);
  EXPECT_NE(notice.find("Ctrl+C quits"), std::string::npos);
  EXPECT_FALSE(sent.valid);
  const std::string after = renderFrame(sent, screen, pointer, traits);
  EXPECT_EQ(after.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST(CentredOffset, HalvesTheSpareRoomRoundingDown) {
  EXPECT_EQ(centredOffset(25, 25), 0);
  EXPECT_EQ(centredOffset(31, 25), 3);
  EXPECT_EQ(centredOffset(100, 80), 10);
  EXPECT_EQ(centredOffset(81, 80), 0);
  EXPECT_EQ(centredOffset(83, 80), 1);
  EXPECT_EQ(centredOffset(20, 25), 0);
}

TEST_F(TerminalRender, ALargerTerminalShowsTheScreenCentredOnBlack) {
  // 100x31, every cell holding something left behind by another program.
  terminal = FakeTerminal(31, 100, 3, 10);
  for (FakeTerminal::Cell& cell : terminal.cells) cell = {U'G', 0x4F};
  traits.rowOffset = 3;
  traits.columnOffset = 10;
  for (int c = 1; c <= kScreenColumns; ++c) put(1, c, 'a' + c % 26, 0x1E);
  put(25, 80, 'z', 0x70);
  screen.pointerShown = true;
  pointer = {true, 25, 1};
  screen.cursorVisible = true;
  screen.cursorRow = 12;
  screen.cursorColumn = 40;
  const std::string first = frame();
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(terminal.at(4, 11).glyph, U'b');
  EXPECT_EQ(terminal.at(28, 11).attribute, 0x07 ^ kPointerXor);

  // Changes, the pointer and the cursor go to the centred cells.
  put(5, 10, 'X', 0x1E);
  EXPECT_EQ(frame(), "\x1b[8;20H\x1b[93;44mX\x1b[15;50H");
  pointer = {true, 1, 80};
  EXPECT_EQ(countOf(frame(), "H"), 3) << "the two cells and the cursor";
  EXPECT_EQ(terminal.at(4, 90).attribute, 0x1E ^ kPointerXor);

  // A resize moves the screen: the whole terminal is drawn again.
  terminal = FakeTerminal(40, 120, 7, 20);
  for (FakeTerminal::Cell& cell : terminal.cells) cell = {U'G', 0x4F};
  traits.rowOffset = 7;
  traits.columnOffset = 20;
  EXPECT_EQ(frame().rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(renderFrame(sent, screen, pointer, traits), "");

  // Back to an exact fit.
  terminal = FakeTerminal();
  traits.rowOffset = 0;
  traits.columnOffset = 0;
  EXPECT_EQ(frame().rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST_F(TerminalRender, RandomEditsStayInStepOnACentredScreen) {
  terminal = FakeTerminal(30, 91, 2, 5);
  traits.rowOffset = 2;
  traits.columnOffset = 5;
  randomEditsStayInStep(777, 100);
}

}  // namespace
}  // namespace swaptex
