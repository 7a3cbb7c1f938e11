// Turns the cell store into the bytes that bring a terminal up to date,
// sending only what changed since the frame before. Pure: the caller writes
// the result.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"

namespace swaptex {

struct TerminalTraits {
  // The Linux console: bright foregrounds through bold, no bright
  // backgrounds, its own cursor-shape sequence.
  bool linuxConsole = false;
  // Rows and columns of the terminal before the 80x25 screen: a larger
  // terminal shows it centred (centredOffset), the rest cleared to black.
  int rowOffset = 0;
  int columnOffset = 0;
  // NO_COLOR: black and white only (attributeSgr says how colours show).
  bool noColour = false;
  // Fewer than 16 colours: bright foregrounds through bold, no bright
  // backgrounds, as on the Linux console.
  bool eightColours = false;
  // The locale's encoding is UTF-8: glyphs go out as UTF-8. Otherwise a
  // glyph that the locale's charset has as one byte goes out as that byte
  // (glyphBytes, 0 for none: é, ä, ü in Latin-1); lines, corners, shades and
  // blocks come from the terminal's line-drawing set (terminfo's acsc,
  // entered and left by enterLineDrawing and exitLineDrawing) and every
  // other glyph as a plain ASCII stand-in.
  bool utf8 = true;
  std::array<char, 256> glyphBytes{};
  std::string lineDrawingPairs;  // acsc: the VT100 character, then the terminal's
  std::string enterLineDrawing;
  std::string exitLineDrawing;
  std::string enableLineDrawing;  // sent before a full redraw (enacs)
};

// How far a screen of screenLength cells sits into a terminal of
// terminalLength to be centred; 0 when the terminal is no larger.
inline int centredOffset(int terminalLength, int screenLength) {
  return terminalLength > screenLength ? (terminalLength - screenLength) / 2 : 0;
}

// Where the pointer is drawn; not drawn when unknown or not shown.
struct PointerDraw {
  bool known = false;
  int row = 1;
  int column = 1;
};

// The bytes that show a cell's character: UTF-8, or without it the byte of
// the locale's charset, the line-drawing character (lineDrawing true) or an
// ASCII stand-in.
std::string cellGlyph(std::uint8_t character, const TerminalTraits& traits, bool& lineDrawing);

// For glyphBytes: the byte of each code-page-437 glyph in a single-byte
// charset (an iconv name such as nl_langinfo(CODESET) gives), 0 where the
// charset has none as one byte, or iconv does not know it.
std::array<char, 256> glyphBytesIn(const char* charset);

// What the terminal shows after the frames sent so far.
struct RenderState {
  // False until the first frame and after anything that may have changed
  // the terminal behind our back: the next frame redraws everything.
  bool valid = false;
  // Character and shown attribute (after the pointer overlay) of each cell.
  std::array<std::uint8_t, kCellStoreBytes> cells{};
  int attribute = -1;  // the colours last selected, -1 unknown
  int row = 0;         // the terminal's cursor in screen cells, 0 unknown
  int column = 0;
  int cursorVisible = -1;  // -1 unknown, else 0 or 1
  int cursorShape = -1;    // -1 unknown, else kCursorBlock or kCursorUnderline
  // Where the frames so far put the screen; another place redraws in full.
  int rowOffset = 0;
  int columnOffset = 0;
  // The terminal is in its line-drawing set (a frame ends it outside).
  bool lineDrawing = false;
};

inline constexpr int kCursorBlock = 0;
inline constexpr int kCursorUnderline = 1;

// The pointer shows the cell under it with its attribute inverted this way.
inline constexpr int kPointerXor = 0x77;

inline void invalidateRender(RenderState& sent) {
  sent.valid = false;
}

// The bytes that make the terminal show screen with the pointer over it, at
// the traits' offset; "" when it already does. A full redraw clears the whole
// terminal first, so whatever lies around the screen is black.
std::string renderFrame(RenderState& sent, const ConsoleState& screen, const PointerDraw& pointer,
                        const TerminalTraits& traits);

// Selects the colours of a PC attribute.
std::string attributeSgr(int attribute, const TerminalTraits& traits);
// Sets the cursor shape: underline when the shape starts at scan line 11 or
// below, a block otherwise.
std::string cursorShapeSequence(int shape, const TerminalTraits& traits);
int cursorShapeOf(int firstLine);

// A terminal smaller than the screen: clears it and shows a centred request
// for one of at least 80x25, its size now, and that Ctrl+C quits (the one
// key that acts behind the notice). Invalidates sent, so the screen is redrawn in full once
// the terminal is big enough.
std::string renderSizeNotice(RenderState& sent, int rows, int columns);

}  // namespace swaptex
