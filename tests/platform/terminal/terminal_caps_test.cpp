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

}  // namespace
}  // namespace swaptex
