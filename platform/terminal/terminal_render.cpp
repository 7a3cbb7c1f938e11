#include "platform/terminal/terminal_render.h"

#include <iconv.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace swaptex {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Resets the colours, homes the cursor and clears the whole terminal, also
// what lies beyond the 80x25 screen.
constexpr std::string_view kClearAll = "\x1b[0m\x1b[H\x1b[2J";

void appendCursorMove(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

// Moves to a cell of the screen, wherever the screen sits.
void appendScreenMove(std::string& out, int row, int column, const TerminalTraits& traits) {
  appendCursorMove(out, row + traits.rowOffset, column + traits.columnOffset);
}

void startFromScratch(RenderState& sent, std::string& out, int rowOffset = 0,
                      int columnOffset = 0) {
  out += kClearAll;
  sent.valid = false;
  sent.attribute = -1;
  // The terminal's home, in screen cells: off the screen when it is centred.
  sent.row = 1 - rowOffset;
  sent.column = 1 - columnOffset;
  sent.rowOffset = rowOffset;
  sent.columnOffset = columnOffset;
  sent.cursorVisible = -1;
  sent.cursorShape = -1;
}

}  // namespace

namespace {

// Without colours: a cell on a light background (a bar, a box, a field)
// shows in reverse video and one on a dark background plainly, so a
// highlight, a button or a selected entry stands apart from what is around
// it; a coloured foreground (a hot key, a message) is underlined, a bright
// one on a dark background bold, and dark grey on black (a shadow) faint.
std::string monochromeSgr(int foreground, int background) {
  static constexpr bool kLightBackground[16] = {false, false, false, false, false, false,
                                                false, true,  false, false, true,  true,
                                                true,  true,  true,  true};
  const bool reverse = kLightBackground[background];
  const bool coloured = foreground != 0 && foreground != 7 && foreground != 8 && foreground != 15;
  std::string out = "\x1b[0";
  if (reverse) out += ";7";
  if (coloured) out += ";4";
  if (!reverse && foreground >= 8 && foreground != 8) out += ";1";
  if (!reverse && foreground == 8 && background == 0) out += ";2";
  out += 'm';
  return out;
}

}  // namespace

namespace {

// The VT100 line-drawing character of a code-page-437 glyph, 0 for none:
// lines, corners and crossings (double ones as single), shades, the block
// and the arrows.
char lineDrawingOf(std::uint8_t byte) {
  static constexpr char kBoxes[] =
      "aaaxuuukkuxkjjjkmvwtqntt"  // 176-199
      "mlvwtqnvvwwmmllnnjl0";     // 200-219
  if (byte >= 176 && byte <= 219) return kBoxes[byte - 176];
  switch (byte) {
    case 24:
      return '-';
    case 25:
      return '.';
    case 26:
      return '+';
    case 27:
      return ',';
    default:
      return 0;
  }
}

// A plain ASCII character for every glyph: the letter without its accent,
// a line as - | +, a shade or block as #, and so on.
char asciiStandIn(std::uint8_t byte) {
  if (byte >= 32 && byte < 127) return static_cast<char>(byte);
  static constexpr char kLow[] = " oOv*++.#o#mfdd*><|!PS_|^v><L-^v";  // 0-31
  static constexpr char kHigh[] =
      "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 128-159
      "aiounNao?--24!<>"                   // 160-175
      "###|++++++|+++++++++-+++++++++-+"   // 176-207
      "+++++++++++#_||\""                  // 208-223
      "aBGpSsutPTOd8pen=+><()/~o..Vn2# ";  // 224-255
  if (byte < 32) return kLow[byte];
  if (byte == 127) return '^';
  return kHigh[byte - 128];
}

}  // namespace

std::string cellGlyph(std::uint8_t character, const TerminalTraits& traits, bool& lineDrawing) {
  lineDrawing = false;
  if (traits.utf8) return utf8Glyph(character);
  if (const char byte = traits.glyphBytes[character]; byte != 0) return std::string(1, byte);
  if (const char vt100 = lineDrawingOf(character); vt100 != 0 && !traits.enterLineDrawing.empty()) {
    const std::string& pairs = traits.lineDrawingPairs;
    for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
      if (pairs[at] == vt100) {
        lineDrawing = true;
        return std::string(1, pairs[at + 1]);
      }
    }
  }
  return std::string(1, asciiStandIn(character));
}

std::array<char, 256> glyphBytesIn(const char* charset) {
  std::array<char, 256> bytes{};
  const iconv_t converter = iconv_open(charset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return bytes;
  for (int glyph = 0; glyph < 256; ++glyph) {
    std::string in = utf8Glyph(static_cast<std::uint8_t>(glyph));
    char out[8];
    char* inAt = in.data();
    std::size_t inLeft = in.size();
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const bool converted = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == 0 &&
                           iconv(converter, nullptr, nullptr, &outAt, &outLeft) == 0;
    // More than one byte may be a wide character or a shift state; a byte
    // in the C0 or C1 range would be a control to the terminal (0x9B starts
    // a sequence on the Linux console), whatever the charset makes of it.
    const auto byte = static_cast<unsigned char>(out[0]);
    const bool control = byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0);
    if (converted && inLeft == 0 && sizeof out - outLeft == 1 && !control) {
      bytes[static_cast<std::size_t>(glyph)] = out[0];
    }
  }
  iconv_close(converter);
  return bytes;
}

std::string attributeSgr(int attribute, const TerminalTraits& traits) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x0F;
  if (traits.noColour) return monochromeSgr(foreground, background);
  const int fgAnsi = kAnsiOfPc[foreground & 7];
  const int bgAnsi = kAnsiOfPc[background & 7];
  std::string out = "\x1b[";
  if (traits.linuxConsole || traits.eightColours) {
    out += foreground >= 8 ? "0;1;" : "0;";
    out += std::to_string(30 + fgAnsi);
    out += ';';
    out += std::to_string(40 + bgAnsi);
  } else {
    out += std::to_string((foreground >= 8 ? 90 : 30) + fgAnsi);
    out += ';';
    out += std::to_string((background >= 8 ? 100 : 40) + bgAnsi);
  }
  out += 'm';
  return out;
}

int cursorShapeOf(int firstLine) {
  return firstLine >= 11 ? kCursorUnderline : kCursorBlock;
}

std::string cursorShapeSequence(int shape, const TerminalTraits& traits) {
  if (traits.linuxConsole) return shape == kCursorBlock ? "\x1b[?6c" : "\x1b[?2c";
  return shape == kCursorBlock ? "\x1b[2 q" : "\x1b[4 q";
}

std::string renderFrame(RenderState& sent, const ConsoleState& screen, const PointerDraw& pointer,
                        const TerminalTraits& traits) {
  std::string out;
  const bool full =
      !sent.valid || sent.rowOffset != traits.rowOffset || sent.columnOffset != traits.columnOffset;
  if (full) {
    startFromScratch(sent, out, traits.rowOffset, traits.columnOffset);
    // Whatever set the terminal was in, the frame starts in the usual one.
    if (!traits.utf8) out += traits.enableLineDrawing;
    out += traits.exitLineDrawing;
    sent.lineDrawing = false;
  }

  const int visible = screen.cursorVisible ? 1 : 0;
  // Hide first so the cursor does not travel visibly across the drawing.
  if (visible == 0 && sent.cursorVisible != 0) {
    out += "\x1b[?25l";
    sent.cursorVisible = 0;
  }

  const bool drawPointer = pointer.known && screen.pointerShown;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const auto offset = static_cast<std::size_t>(cellOffset(row, column));
      const std::uint8_t character = screen.cells[offset];
      std::uint8_t attribute = screen.cells[offset + 1];
      if (drawPointer && row == pointer.row && column == pointer.column) {
        attribute = static_cast<std::uint8_t>(attribute ^ kPointerXor);
      }
      if (!full && sent.cells[offset] == character && sent.cells[offset + 1] == attribute) {
        continue;
      }
      if (sent.row != row || sent.column != column) appendScreenMove(out, row, column, traits);
      if (sent.attribute != attribute) {
        out += attributeSgr(attribute, traits);
        sent.attribute = attribute;
      }
      bool lineDrawing = false;
      const std::string glyph = cellGlyph(character, traits, lineDrawing);
      if (lineDrawing != sent.lineDrawing) {
        out += lineDrawing ? traits.enterLineDrawing : traits.exitLineDrawing;
        sent.lineDrawing = lineDrawing;
      }
      out += glyph;
      sent.cells[offset] = character;
      sent.cells[offset + 1] = attribute;
      sent.row = row;
      // Without autowrap the cursor stays on the last column; say unknown
      // rather than rely on where each terminal leaves it.
      sent.column = column < kScreenColumns ? column + 1 : 0;
    }
  }
  // Anything written after the frame reads as the usual set.
  if (sent.lineDrawing) {
    out += traits.exitLineDrawing;
    sent.lineDrawing = false;
  }
  sent.valid = true;

  const int shape = cursorShapeOf(screen.cursorFirstLine);
  if (sent.cursorShape != shape) {
    out += cursorShapeSequence(shape, traits);
    sent.cursorShape = shape;
  }
  if (visible == 1) {
    const int row = std::clamp(screen.cursorRow, 1, kScreenRows);
    const int column = std::clamp(screen.cursorColumn, 1, kScreenColumns);
    if (sent.row != row || sent.column != column) {
      appendScreenMove(out, row, column, traits);
      sent.row = row;
      sent.column = column;
    }
    if (sent.cursorVisible != 1) {
      out += "\x1b[?25h";
      sent.cursorVisible = 1;
    }
  }
  return out;
}

std::string renderSizeNotice(RenderState& sent, int rows, int columns) {
  std::string out;
  startFromScratch(sent, out);
  out += "\x1b[?25l";
  const std::string lines[] = {
      "This program needs a terminal of at least 80x25.",
      "This one is " + std::to_string(columns) + "x" + std::to_string(rows) +
          ": please make it bigger.",
      // Keys do nothing behind the notice; this one still works.
      "Ctrl+C quits.",
  };
  const int count = static_cast<int>(std::size(lines));
  for (int i = 0; i < count; ++i) {
    const std::string& text = lines[i];
    const int width = std::min(static_cast<int>(text.size()), std::max(columns, 1));
    const int row = std::max(1, (rows - count) / 2 + 1 + i);
    const int column = std::max(1, (columns - width) / 2 + 1);
    if (row > std::max(rows, 1)) break;
    appendCursorMove(out, row, column);
    out.append(text, 0, static_cast<std::size_t>(width));
  }
  return out;
}

}  // namespace swaptex
