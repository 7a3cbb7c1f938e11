/*
 * Checks the conversions between code page 437 bytes, the Unicode characters they show and UTF-8
 * text. The mapping is tested in both directions, byte by byte, and then through whole strings,
 * where one bad character rejects the entire text.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace swaptex {
namespace {

TEST(Cp437, GlyphsOfLandmarkBytes) {
  struct Case {
    int byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0, 0x0020},   {1, 0x263A},   {16, 0x25BA},  {27, 0x2190},  {32, 0x0020},  {65, 'A'},
      {126, '~'},    {127, 0x2302}, {130, 0x00E9}, {176, 0x2591}, {196, 0x2500}, {201, 0x2554},
      {205, 0x2550}, {219, 0x2588}, {254, 0x25A0}, {255, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyphOf(static_cast<unsigned char>(c.byte)), c.glyph) << "byte " << c.byte;
  }
}

// Byte 0 is left out because it shows a blank, as 32 does, and a blank converts back to 32. Byte
// 255 has its own code point, the no-break space, and so survives the trip.
TEST(Cp437, EveryByteButTheBlankRoundTrips) {
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(cp437FromCodePoint(glyphOf(static_cast<unsigned char>(byte))), byte)
        << "byte " << byte;
  }
  EXPECT_EQ(cp437FromCodePoint(U' '), 32);
  EXPECT_EQ(cp437FromCodePoint(0x00A0), 255);
  EXPECT_EQ(cp437FromCodePoint(0x4E2D), -1);
  EXPECT_EQ(cp437FromCodePoint(0x0001), -1);  // control codes are not glyphs
  EXPECT_EQ(cp437FromCodePoint(0x007F), -1);
}

TEST(Cp437, Utf8GlyphsAreWellFormed) {
  EXPECT_EQ(utf8Glyph(0), " ");
  EXPECT_EQ(utf8Glyph('A'), "A");
  EXPECT_EQ(utf8Glyph(27), "\u2190");
  EXPECT_EQ(utf8Glyph(201), "\u2554");
  EXPECT_EQ(utf8Glyph(130), "\u00e9");
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = utf8Glyph(static_cast<unsigned char>(byte));
    char32_t decoded = 0;
    // The return value is the number of bytes used, so equality with the size proves that the
    // glyph is exactly one character with nothing after it.
    ASSERT_EQ(decodeUtf8(text, decoded), static_cast<int>(text.size())) << "byte " << byte;
    EXPECT_EQ(decoded, glyphOf(static_cast<unsigned char>(byte)));
  }
}

TEST(Cp437, Utf8TextConvertsCharacterByCharacter) {
  std::string out;
  ASSERT_TRUE(utf8ToCp437("Caf\u00e9 \u2554\u2550\u2557 \u2190\u00a0", out));
  EXPECT_EQ(out, "Caf\x82 \xC9\xCD\xBB \x1B\xFF");
  ASSERT_TRUE(utf8ToCp437("", out));
  EXPECT_EQ(out, "");
}

// Conversion is all or nothing: "ab\xC3" starts with two good letters, yet neither may reach the
// output.
TEST(Cp437, RejectedTextLeavesTheOutputAlone) {
  const char* const rejected[] = {
      "\u4e2d",            // no byte shows it
      "ab\xC3",            // ends inside a character
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xA9",              // continuation byte first
  };
  for (const char* text : rejected) {
    std::string out = "kept";
    EXPECT_FALSE(utf8ToCp437(text, out)) << text;
    EXPECT_EQ(out, "kept");
  }
}

// 0 means that the bytes so far are a valid start and more could complete them; -1 means that no
// further bytes can help, as '(' cannot continue a character. Otherwise the result is the length
// used, here 4, with the '!' left unread.
TEST(Cp437, DecodeUtf8TellsIncompleteFromInvalid) {
  char32_t codePoint = 0;
  EXPECT_EQ(decodeUtf8("\xE2\x86", codePoint), 0);
  EXPECT_EQ(decodeUtf8("\xE2(", codePoint), -1);
  EXPECT_EQ(decodeUtf8("\xF0\x9F\x98\x80!", codePoint), 4);
  EXPECT_EQ(codePoint, 0x1F600u);
}

}  // namespace
}  // namespace swaptex
