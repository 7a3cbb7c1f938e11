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
