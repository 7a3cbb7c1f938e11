#include "platform/host_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace swaptex {
namespace {

TEST(HostTextTest, BytesATerminalWouldActOnAreShownAsEscapes) {
  struct Case {
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"/home/me/notes.txt", "/home/me/notes.txt"},
      {"\x1b]0;owned\x07.txt", "\\e]0;owned\\x07.txt"},
      {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      // Printable UTF-8 stays as it is.
      {"caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80"},
      // C1 controls (CSI as U+009B, or raw) and broken sequences do not.
      {"x\xc2\x9b"
       "2Jy",
       "x\\xc2\\x9b2Jy"},
      {"raw\x9b", "raw\\x9b"},
      {"cut\xe2\x94", "cut\\xe2\\x94"},
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
      // Bidirectional controls, which could make a name read backwards, do
      // not either; their neighbours stay.
      {"photo\xe2\x80\xae"
       "gnp.exe",
       "photo\\xe2\\x80\\xaegnp.exe"},
      {"a\xd8\x9c"
       "b\xe2\x80\x8e\xe2\x80\x8f"
       "c\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad"
       "d\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9"
       "e",
       "a\\xd8\\x9cb\\xe2\\x80\\x8e\\xe2\\x80\\x8f"
       "c\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad"
       "d\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9e"},
      {"\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5",
       "\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5"},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleText(c.text), c.shown) << c.shown;
}

// What a terminal of the locale's character set shows as it is: the set's
// printable characters, never a byte of the C1 range (which a terminal may
// take as a control, whatever the set makes of it), nor a bidirectional
// control; a set that is not single-byte keeps the UTF-8 rules.
TEST(HostTextTest, TheLocalesCharacterSetDecidesWhatShowsAsItIs) {
  struct Case {
    std::string charset, text, shown;
  };
  const std::vector<Case> cases = {
      {"ISO-8859-1", "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},
      {"ISO-8859-1",
       "csi\x9b"
       "2J nel\x85",
       "csi\\x9b2J nel\\x85"},
      {"ISO-8859-1", "\x1b[1m\tx\\y\x7f", "\\e[1m\\x09x\\\\y\\x7f"},
      // UTF-8 bytes are two characters of the set, and a terminal of it
      // shows them so.
      {"ISO-8859-1", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"ISO-8859-7", "\xe1\xd2\xff", "\xe1\\xd2\\xff"},
      {"CP1252", "\x80 \xe9", "\\x80 \xe9"},
      {"KOI8-R", "\xc1\x80", "\xc1\\x80"},
      {"CP1255",
       "a\xfd"
       "b\xfe"
       "c\xe0",
       "a\\xfdb\\xfec\xe0"},
      {"UTF-8", "caf\xc3\xa9 caf\xe9", "caf\xc3\xa9 caf\\xe9"},
      // The C locale says nothing of bytes above 127.
      {"ANSI_X3.4-1968", "caf\xc3\xa9 caf\xe9", "caf\xc3\xa9 caf\\xe9"},
      {"EUC-JP", "caf\xc3\xa9 \xa4\xa2", "caf\xc3\xa9 \\xa4\\xa2"},
      {"no-such-set", "caf\xe9", "caf\\xe9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visibleTextIn(c.text, c.charset), c.shown) << c.charset << " " << c.shown;
  }
}

// The command line's choice goes to every later visibleText, and to no
// screen cell, which shows code page 437.
TEST(HostTextTest, TheSetChosenForVisibleTextStaysOffTheScreen) {
  setVisibleTextCharset("ISO-8859-1");
  const std::string shown = visibleText("caf\xe9\x9b");
  const std::string cells = cp437VisibleText("caf\xe9");
  setVisibleTextCharset("UTF-8");
  EXPECT_EQ(shown, "caf\xe9\\x9b");
  EXPECT_EQ(cells, "caf\\xe9");
  EXPECT_EQ(visibleText("caf\xe9"), "caf\\xe9");
}

TEST(HostTextTest, OnTheScreenCharactersBecomeTheirGlyphsAndTheRestEscapes) {
  struct Case {
    std::string text, cells;
  };
  const std::vector<Case> cases = {
      {"Report Final Version.txt", "Report Final Version.txt"},
      // Glyphs that code page 437 has, box drawing and the smiley among them.
      {"caf\xc3\xa9 \xe2\x94\x80\xe2\x98\xba", "caf\x82 \xc4\x01"},
      // A character it lacks shows its bytes, so that no two names look alike.
      {"\xe4\xb8\xad.txt", "\\xe4\\xb8\\xad.txt"},
      // The escapes of visibleText, whose bytes are plain ASCII.
      {"\x1b[2J\tx\\y", "\\e[2J\\x09x\\\\y"},
      {"photo\xe2\x80\xae"
       "gnp.txt",
       "photo\\xe2\\x80\\xaegnp.txt"},
      {"raw\xe9", "raw\\xe9"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437VisibleText(c.text), c.cells) << c.cells;
}

}  // namespace
}  // namespace swaptex
