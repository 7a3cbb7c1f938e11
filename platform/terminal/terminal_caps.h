// What a terminal can do, as its terminfo entry says.
#pragma once

#include <string>
#include <string_view>

namespace swaptex {

struct TerminalCaps {
  // terminfo has an entry for the terminal.
  bool known = false;
  // It can place the cursor (cup): without it there is no full screen.
  bool cursorAddressing = false;
  // It has an alternate screen (smcup), to give the normal one back at exit.
  bool alternateScreen = false;
  // Its colours (colors): 16 or more give bright colours of their own; fewer
  // show bright foregrounds through bold.
  int colours = 8;
  // It reports the mouse (kmous).
  bool mouse = false;
  // Its line-drawing set: acsc (pairs of the VT100 character and the
  // terminal's), and how to enter and leave it (smacs, rmacs).
  std::string lineDrawingPairs;
  std::string enterLineDrawing;
  std::string exitLineDrawing;
  // What makes the set available first, where the terminal needs it (enacs).
  std::string enableLineDrawing;
};

// The capabilities of the terminal named term (TERM). A terminal terminfo
// does not know is taken as the xterm-like one it most likely is; an
// unset, empty or "dumb" one can do nothing.
TerminalCaps terminalCapsOf(const char* term);

// A terminfo string without its padding ($<5>, $<2/>, $<1.5*>: a delay for
// tputs, no bytes for the terminal). A "$<" that no delay follows stays as
// it is. Every string the capabilities hold has been through it.
std::string withoutPadding(std::string_view capability);

}  // namespace swaptex
