#include "platform/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <vector>

namespace swaptex {
namespace {

// From the terminfo entries every Debian system has (ncurses-base).
TEST(TerminalCaps, FromTheTerminfoEntry) {
  struct Case {
    const char* term;
    bool cursor, alternate, mouse;
    int colours;
  };
  const std::vector<Case> cases = {
      {"xterm-256color", true, true, true, 256},
      {"screen", true, true, true, 8},
      {"linux", true, false, true, 8},
      {"vt100", true, false, false, 0},
  };
  for (const Case& c : cases) {
    const TerminalCaps caps = terminalCapsOf(c.term);
    EXPECT_TRUE(caps.known) << c.term;
    EXPECT_EQ(caps.cursorAddressing, c.cursor) << c.term;
    EXPECT_EQ(caps.mouse, c.mouse) << c.term;
    EXPECT_EQ(caps.colours, c.colours) << c.term;
    EXPECT_EQ(caps.alternateScreen, c.alternate) << c.term;
  }
  // Nothing can be drawn on these.
  for (const char* term : {static_cast<const char*>(nullptr), "", "dumb"}) {
    EXPECT_FALSE(terminalCapsOf(term).cursorAddressing) << (term ? term : "unset");
  }
  // One terminfo does not know is taken as xterm-like.
  const TerminalCaps unknown = terminalCapsOf("no-such-terminal-here");
  EXPECT_FALSE(unknown.known);
  EXPECT_TRUE(unknown.cursorAddressing && unknown.alternateScreen && unknown.mouse);
}

// Padding is a delay in terminfo's grammar, never bytes for the terminal;
// a "$<" that starts no delay is text like any other.
TEST(TerminalCaps, PaddingIsLeftOut) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b(0$<2>", "\x1b(0"},                         // vt220's smacs
      {"\x1b[?5h$<200/>\x1b[?5l", "\x1b[?5h\x1b[?5l"},  // inside, mandatory
      {"$<5*>\x1b[K", "\x1b[K"},                        // proportional, at the start
      {"$<1.5*/>", ""},                                 // only padding
      {"$<.5>$<3>a$<4>", "a"},                          // several
      {"\x1b[H", "\x1b[H"},
      {"", ""},
      // No delay: no digit, a second point, another suffix, no end, a gap.
      {"a$<x>b", "a$<x>b"},
      {"$<>", "$<>"},
      {"$<*>", "$<*>"},
      {"$<1.2.3>", "$<1.2.3>"},
      {"$<5x>", "$<5x>"},
      {"$<5", "$<5"},
      {"$ <5>", "$ <5>"},
  };
  for (const auto& [terminfo, sent] : cases) EXPECT_EQ(withoutPadding(terminfo), sent) << terminfo;
  // What the entry's strings give the renderer.
  const TerminalCaps vt220 = terminalCapsOf("vt220");
  EXPECT_EQ(vt220.enterLineDrawing, "\x1b(0");
  EXPECT_EQ(vt220.exitLineDrawing, "\x1b(B");
}

}  // namespace
}  // namespace swaptex
