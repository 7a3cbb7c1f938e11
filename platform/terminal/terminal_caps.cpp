#include "platform/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace swaptex {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the delay at the start of text ("$<" digits, at most one
// decimal point, then any of '*' and '/', and '>'); 0 when there is none.
std::size_t paddingLength(std::string_view text) {
  if (!text.starts_with("$<")) return 0;
  std::size_t at = 2;
  bool digits = false;
  bool point = false;
  for (; at < text.size(); ++at) {
    if (isDigit(text[at])) {
      digits = true;
    } else if (text[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  while (at < text.size() && (text[at] == '*' || text[at] == '/')) ++at;
  return at < text.size() && text[at] == '>' ? at + 1 : 0;
}

// The delays are left out rather than kept as waits: they are for serial
// terminals of long ago, which tputs would feed pad characters at their
// baud rate; an emulator or the console behind a pty needs none, and the
// program writes its sequences itself, never through tputs.
std::string stringOf(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return withoutPadding(value);
}

bool hasString(const char* name) {
  return !stringOf(name).empty();
}

}  // namespace

std::string withoutPadding(std::string_view capability) {
  std::string out;
  out.reserve(capability.size());
  for (std::size_t at = 0; at < capability.size();) {
    if (const std::size_t padding = paddingLength(capability.substr(at))) {
      at += padding;
    } else {
      out += capability[at++];
    }
  }
  return out;
}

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
