/*
 * Reads one terminfo entry through curses' global current terminal and copies it into a
 * TerminalCaps, with fixed results for a terminal without a usable name or entry.
 */
#include "platform/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace swaptex {

namespace {

// Absent (null) and not a string capability (-1) both give an empty string; the copy outlives the
// entry.
std::string stringOf(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool hasString(const char* name) {
  return !stringOf(name).empty();
}

}  // namespace

TerminalCaps terminalCapsOf(const char* term) {
  TerminalCaps caps;
  // Given null, setupterm would look up TERM itself.
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return caps;
  int error = 0;
  // Only the entry is read: fd -1 keeps terminfo away from the terminal.
  if (setupterm(const_cast<char*>(term), -1, &error) != OK) {
    // No entry (or no database): most terminals today speak xterm's tongue.
    caps.cursorAddressing = caps.alternateScreen = caps.mouse = true;
    caps.colours = 16;
    // Each character is paired with itself, as ESC ( 0 selects the VT100 set.
    caps.lineDrawingPairs = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
    caps.enterLineDrawing = "\x1b(0";
    caps.exitLineDrawing = "\x1b(B";
    return caps;
  }
  caps.known = true;
  caps.cursorAddressing = hasString("cup");
  caps.alternateScreen = hasString("smcup");
  caps.mouse = hasString("kmous");
  const int colours = tigetnum(const_cast<char*>("colors"));
  // A missing number comes back negative: -1 becomes 0, not the default 8.
  caps.colours = colours > 0 ? colours : 0;
  caps.lineDrawingPairs = stringOf("acsc");
  caps.enterLineDrawing = stringOf("smacs");
  caps.exitLineDrawing = stringOf("rmacs");
  caps.enableLineDrawing = stringOf("enacs");
  // Frees the entry, so no lookup may follow.
  del_curterm(cur_term);
  return caps;
}

}  // namespace swaptex
