/*
 * Feeds raw terminal bytes to decodeTerminalInput and checks the keys, pointer reports, pastes and
 * cursor reports that come out. The decoder object carries unfinished input, held buttons and an
 * open paste from one chunk to the next, so a test that needs a clean start makes a new one.
 * Events are appended to the caller's vector; the bool argument says that the wait for more bytes
 * has run out. keysOf, reportsOf and eventsOf run that loop without a timeout and flatten the
 * events into values that compare and print easily, while tests of the timeout call the decoder
 * directly.
 */
#include "platform/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace swaptex {
namespace {

using Keys = std::vector<std::string>;

// A key without a character is two bytes, a zero and then its code. The brace list keeps the
// leading zero, where a string made from a C literal would end at it.
std::string scan(int code) {
  return std::string{'\0', static_cast<char>(code)};
}
// Goes through char so that codes above 127 work as well: byte(130) is the single byte 0x82.
std::string byte(int value) {
  return std::string(1, static_cast<char>(value));
}

// Keys decoded from the chunks in turn, none of them timed out.
Keys keysOf(TerminalInputDecoder& decoder, const std::vector<std::string>& chunks) {
  Keys keys;
  for (const std::string& chunk : chunks) {
    // A new vector for each chunk, because the decoder appends: a shared one would have its
    // earlier events counted again.
    std::vector<DecodedInput> events;
    decodeTerminalInput(decoder, chunk, false, events);
    for (const DecodedInput& event : events) {
      // This does not stop the helper, so a wrong kind of event also adds its key field to the
      // result.
      EXPECT_EQ(event.kind, DecodedInput::Kind::Key);
      keys.push_back(event.key);
    }
  }
  return keys;
}

// For input that must be complete in itself: a new decoder gets it as one chunk and must hold
// nothing back afterwards.
Keys keysOf(const std::string& bytes) {
  TerminalInputDecoder decoder;
  Keys keys = keysOf(decoder, {bytes});
  EXPECT_FALSE(decoderHasPending(decoder)) << "left pending after a complete sequence";
  return keys;
}

struct KeyCase {
  const char* form;
  // A std::string and not a C string, since Ctrl+Space arrives as a zero byte.
  std::string bytes;
  std::string key;
};

const std::vector<KeyCase>& keyCases() {
  // Modifiers are not told apart here: Shift+F1 and plain F1 both expect scan(59). Some literals
  // are split after \x1b because a hex escape takes in every hex digit that follows, so an "a" or
  // "1" written directly behind it would become part of the number. Each entry must stand for
  // exactly one key, and no shorter beginning of it may be a key already, as the split test relies
  // on both.
  static const std::vector<KeyCase> cases = {
      // F1-F12: xterm, VT220/rxvt, Linux console, with modifiers.
      {"xterm F1", "\x1bOP", scan(59)},
      {"xterm F2", "\x1bOQ", scan(60)},
      {"xterm F3", "\x1bOR", scan(61)},
      {"xterm F4", "\x1bOS", scan(62)},
      {"F5", "\x1b[15~", scan(63)},
      {"F6", "\x1b[17~", scan(64)},
      {"F7", "\x1b[18~", scan(65)},
      {"F8", "\x1b[19~", scan(66)},
      {"F9", "\x1b[20~", scan(67)},
      {"F10", "\x1b[21~", scan(68)},
      {"F11", "\x1b[23~", scan(133)},
      {"F12", "\x1b[24~", scan(134)},
      {"vt220 F1", "\x1b[11~", scan(59)},
      {"vt220 F2", "\x1b[12~", scan(60)},
      {"vt220 F3", "\x1b[13~", scan(61)},
      {"vt220 F4", "\x1b[14~", scan(62)},
      {"linux F1", "\x1b[[A", scan(59)},
      {"linux F2", "\x1b[[B", scan(60)},
      {"linux F3", "\x1b[[C", scan(61)},
      {"linux F4", "\x1b[[D", scan(62)},
      {"linux F5", "\x1b[[E", scan(63)},
      {"shift F1", "\x1b[1;2P", scan(59)},
      {"ctrl F4", "\x1b[1;5S", scan(62)},
      {"ctrl F5", "\x1b[15;5~", scan(63)},
      {"rxvt ctrl F1", "\x1b[11^", scan(59)},
      // Cursor keys.
      {"csi up", "\x1b[A", scan(72)},
      {"csi down", "\x1b[B", scan(80)},
      {"csi right", "\x1b[C", scan(77)},
      {"csi left", "\x1b[D", scan(75)},
      {"ss3 up", "\x1bOA", scan(72)},
      {"ss3 down", "\x1bOB", scan(80)},
      {"ss3 right", "\x1bOC", scan(77)},
      {"ss3 left", "\x1bOD", scan(75)},
      {"ctrl up", "\x1b[1;5A", scan(72)},
      {"shift left", "\x1b[1;2D", scan(75)},
      {"rxvt shift right", "\x1b[c", scan(77)},
      {"home csi", "\x1b[H", scan(71)},
      {"home ss3", "\x1bOH", scan(71)},
      {"home vt220", "\x1b[1~", scan(71)},
      {"home rxvt", "\x1b[7~", scan(71)},
      {"end csi", "\x1b[F", scan(79)},
      {"end ss3", "\x1bOF", scan(79)},
      {"end vt220", "\x1b[4~", scan(79)},
      {"end rxvt", "\x1b[8~", scan(79)},
      {"page up", "\x1b[5~", scan(73)},
      {"page down", "\x1b[6~", scan(81)},
      {"insert", "\x1b[2~", scan(82)},
      {"delete", "\x1b[3~", scan(83)},
      {"ctrl delete", "\x1b[3;5~", scan(83)},
      {"rxvt shift insert", "\x1b[2$", scan(82)},
      {"shift tab", "\x1b[Z", scan(15)},
      // Single bytes.
      {"tab", "\t", byte(9)},
      {"backspace del", "\x7f", byte(8)},
      {"backspace bs", "\b", byte(8)},
      {"enter cr", "\r", byte(13)},
      {"enter lf", "\n", byte(13)},
      {"ctrl a", "\x01", byte(1)},
      {"ctrl space", std::string(1, '\0'), scan(3)},
      {"letter", "a", "a"},
      {"keypad enter", "\x1bOM", byte(13)},
      {"keypad 7", "\x1bOw", "7"},
      // Typed characters beyond ASCII.
      {"e acute", "\u00e9", byte(130)},
      {"no-break space", "\u00a0", byte(255)},
      {"box corner", "\u2554", byte(201)},
      {"house", "\u2302", byte(127)},
      // Alt with letters and digits.
      {"alt q", "\x1bq", scan(16)},
      {"alt P", "\x1bP", scan(25)},
      {"alt a",
       "\x1b"
       "a",
       scan(30)},
      {"alt L", "\x1bL", scan(38)},
      {"alt z", "\x1bz", scan(44)},
      {"alt m", "\x1bm", scan(50)},
      // Alt+1 to Alt+0 stand in for F1 to F10, which terminals often keep.
      {"alt 1",
       "\x1b"
       "1",
       scan(59)},
      {"alt 9",
       "\x1b"
       "9",
       scan(67)},
      {"alt 0",
       "\x1b"
       "0",
       scan(68)},
  };
  return cases;
}

TEST(TerminalInput, EveryKeyInEveryForm) {
  for (const KeyCase& c : keyCases()) {
    // Comparing with a one-element list also catches a sequence that gives the right key and then
    // types some of its own bytes.
    EXPECT_EQ(keysOf(c.bytes), Keys{c.key}) << c.form;
  }
}

TEST(TerminalInput, AltLettersFollowTheKeyboardRows) {
  const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  // The codes run on along each row, so a key's code is the row's first plus its position: "d" is
  // at index 2 of the second row and gives 30 + 2 = 32. Upper and lower case share a code.
  const int firstScan[] = {16, 30, 44};
  for (int row = 0; row < 3; ++row) {
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      const char lower = rows[row][i];
      const char upper = static_cast<char>(lower - 'a' + 'A');
      const std::string expected = scan(firstScan[row] + static_cast<int>(i));
      EXPECT_EQ(keysOf(std::string("\x1b") + lower), Keys{expected}) << lower;
      // The capital is checked in TimedOutFragments instead, where the timeout settles it as
      // scan(24), which is 16 + 8.
      if (upper == 'O') continue;  // ESC O waits: it may start a sequence
      EXPECT_EQ(keysOf(std::string("\x1b") + upper), Keys{expected}) << upper;
    }
  }
}

TEST(TerminalInput, EverySequenceSurvivesASplitAnywhere) {
  for (const KeyCase& c : keyCases()) {
    // Starts at 1 and stops before the full length, so both parts hold at least one byte; entries
    // of a single byte are passed over. Characters beyond ASCII get cut inside their UTF-8 bytes.
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      TerminalInputDecoder decoder;
      const Keys first = keysOf(decoder, {c.bytes.substr(0, cut)});
      EXPECT_TRUE(first.empty()) << c.form << " cut at " << cut;
      // The same decoder must take the second part, since it holds the beginning of the sequence.
      EXPECT_EQ(keysOf(decoder, {c.bytes.substr(cut)}), Keys{c.key}) << c.form << " cut at " << cut;
      EXPECT_FALSE(decoderHasPending(decoder));
    }
  }
}

TEST(TerminalInput, KeysInOneChunkComeOutInOrder) {
  // The expected list stands in parentheses because the macro would otherwise take the commas
  // between its braces as argument separators.
  EXPECT_EQ(keysOf("a\x1b[Ab\x1bOPc\x1b[3~\r"),
            (Keys{"a", scan(72), "b", scan(59), "c", scan(83), byte(13)}));
}

TEST(TerminalInput, ALoneEscIsEscOnlyAfterTheTimeout) {
  TerminalInputDecoder decoder;
  std::vector<DecodedInput> events;
  decodeTerminalInput(decoder, "\x1b", false, events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(decoderHasPending(decoder));
  // An empty chunk with the timeout flag set reports that nothing followed, which turns the held
  // byte into the Esc key.
  decodeTerminalInput(decoder, "", true, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, byte(27));
  EXPECT_FALSE(decoderHasPending(decoder));
}

TEST(TerminalInput, TimedOutFragments) {
  struct Case {
    std::string bytes;
    Keys keys;
  };
  // With the timeout given along with the bytes, each ESC that starts nothing longer becomes an
  // Esc key, and ESC O is settled as a letter with Alt. An unfinished ESC [ sequence or UTF-8
  // character is dropped without any key.
  const Case cases[] = {
      {"\x1b\x1b", {byte(27), byte(27)}},
      {"x\x1b", {"x", byte(27)}},
      {"\x1bO", {scan(24)}},  // Alt+Shift+O
      {"\x1b[", {}},
      {"\x1b[1;", {}},  // a sequence cut short never types its bytes
      {"\xE2\x86", {}},
  };
  for (const Case& c : cases) {
    TerminalInputDecoder decoder;
    Keys keys;
    std::vector<DecodedInput> events;
    decodeTerminalInput(decoder, c.bytes, true, events);
    for (const DecodedInput& event : events) keys.push_back(event.key);
    // The label leaves out the first byte. A case must not be empty, as substr(1) would then
    // throw.
    EXPECT_EQ(keys, c.keys) << c.bytes.substr(1);
    EXPECT_FALSE(decoderHasPending(decoder));
  }
}

TEST(TerminalInput, AltDigitsAreTheFunctionKeysButEscThenADigitIsNot) {
  const std::string digits = "1234567890";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // The digits are in keyboard order, so "1" at index 0 gives 59 (F1) and "0" at index 9 gives
    // 68 (F10).
    EXPECT_EQ(keysOf(std::string("\x1b") + digits[i]), Keys{scan(59 + static_cast<int>(i))})
        << digits[i];
  }
  // A lone Esc still ends at the timeout, and a digit typed after it is a
  // digit.
  TerminalInputDecoder decoder;
  std::vector<DecodedInput> events;
  decodeTerminalInput(decoder, "\x1b", false, events);
  EXPECT_TRUE(events.empty());
  // This call is what separates the two meanings: without it the held ESC and the "1" would join
  // into Alt+1, that is F1.
  decodeTerminalInput(decoder, "", true, events);
  decodeTerminalInput(decoder, "1", false, events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, byte(27));
  EXPECT_EQ(events[1].key, "1");
}

TEST(TerminalInput, EscEscWaitsForTheSecond) {
  TerminalInputDecoder decoder;
  // The first ESC is given out as soon as the second arrives, and the second is held because it
  // may begin a sequence. The "[A" that follows completes it as the Up key.
  EXPECT_EQ(keysOf(decoder, {"\x1b\x1b"}), Keys{byte(27)});
  EXPECT_EQ(keysOf(decoder, {"[A"}), Keys{scan(72)});  // rxvt's Alt+Up: Esc then Up
}

TEST(TerminalInput, UnknownAndBrokenSequencesNeverType) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys keys;
  };
  // The trailing "x" shows that the decoder drops exactly the sequence and then reads on normally.
  // A control byte or a new ESC inside a sequence ends it but keeps its own meaning: the CR still
  // gives Enter and ESC [ B still gives Down. Characters without a code page 437 byte are left
  // out, and so are those whose byte there is a control code, since they would otherwise act as
  // control keys.
  const Case cases[] = {
      {"unknown tilde key", "\x1b[29~x", {"x"}},
      {"end of a paste never begun", "\x1b[201~x", {"x"}},
      {"device attributes", "\x1b[?1;2cx", {"x"}},
      {"position report", "\x1b[24;80Rx", {"x"}},
      {"unknown final", "\x1b[5Xx", {"x"}},
      {"intermediate byte", "\x1b[2 qx", {"x"}},
      {"unknown ss3", "\x1bOzx", {"x"}},
      {"focus in", "\x1b[Ix", {"x"}},
      {"broken by a control", "\x1b[12\r", {byte(13)}},
      {"broken by a new sequence", "\x1b[1;\x1b[B", {scan(80)}},
      {"runaway", "\x1b[" + std::string(100, '1') + "~x", {"x"}},
      {"no cp437 byte", "a\u4e2db", {"a", "b"}},
      {"glyphs of control bytes", "a\u2190\u266a\u25cb\u25d8\u2022\u263ab", {"a", "b"}},
      {"invalid utf-8",
       "a\xFF\xC0"
       "b",
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysOf(c.bytes), c.keys) << c.what;
  }
}

// Pointer reports decoded from chunks, as (row, column, buttons, wheel).
struct Report {
  // Row comes first here, while the terminal's reports send the column first: ESC [ < 0 ; 10 ; 5 M
  // is row 5, column 10.
  int row;
  int column;
  // The buttons held after the report, as bits: 1 left, 2 right, 4 middle. Right and then middle
  // pressed gives 2 and then 6; letting go of the right one leaves 4.
  int buttons;
  // -1 for a notch up, 1 for a notch down. The default lets cases without a wheel leave it out.
  int wheel = 0;
  bool operator==(const Report&) const = default;
};

// Lets a failed comparison show the reports in readable form.
std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "(" << r.row << "," << r.column << " b" << r.buttons << " w" << r.wheel << ")";
}

std::vector<Report> reportsOf(const std::vector<std::string>& chunks) {
  // One decoder for all chunks, because the buttons in a report depend on the presses and releases
  // before it.
  TerminalInputDecoder decoder;
  std::vector<Report> reports;
  for (const std::string& chunk : chunks) {
    std::vector<DecodedInput> events;
    decodeTerminalInput(decoder, chunk, false, events);
    for (const DecodedInput& event : events) {
      EXPECT_EQ(event.kind, DecodedInput::Kind::Pointer) << "key " << event.key;
      reports.push_back(
          {event.mouse.row, event.mouse.column, event.mouse.buttons, event.mouse.wheel});
    }
  }
  EXPECT_FALSE(decoderHasPending(decoder));
  return reports;
}

// Builds a report with 32 added to each value, column before row: column 10 becomes "*" (42) and
// row 5 becomes "%" (37). Column 150 becomes 182, a byte above the ASCII range that must not be
// read as UTF-8.
std::string x10(int code, int column, int row) {
  return std::string("\x1b[M") + static_cast<char>(code + 32) + static_cast<char>(column + 32) +
         static_cast<char>(row + 32);
}

TEST(TerminalInput, MouseReportsInTheThreeFormats) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<Report> reports;
  };
  // In the codes, 32 marks motion and 64 the wheel, with modifiers added on top: 84 is 64 + 16 +
  // 4, a notch up with control and shift. The urxvt form adds 32 to the code alone, so 96 is also
  // a notch up and 64 is a drag. An SGR release names its button, while code 3 in the other two
  // forms clears them all. Cells are brought into range: 0 becomes 1, and 123456 becomes
  // kMaxTerminalCell.
  const Case cases[] = {
      {"sgr click in one chunk", {"\x1b[<0;10;5M\x1b[<0;10;5m"}, {{5, 10, 1}, {5, 10, 0}}},
      {"sgr right and middle",
       {"\x1b[<2;3;4M", "\x1b[<1;3;4M", "\x1b[<2;3;4m", "\x1b[<1;3;4m"},
       {{4, 3, 2}, {4, 3, 6}, {4, 3, 4}, {4, 3, 0}}},
      {"sgr drag and plain motion",
       {"\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<0;2;1m\x1b[<35;9;9M"},
       {{1, 1, 1}, {1, 2, 1}, {1, 2, 0}, {9, 9, 0}}},
      {"sgr motion without buttons clears a lost release",
       {"\x1b[<0;1;1M\x1b[<35;2;2M"},
       {{1, 1, 1}, {2, 2, 0}}},
      {"sgr wheel up and down", {"\x1b[<64;5;6M\x1b[<65;5;6M"}, {{6, 5, 0, -1}, {6, 5, 0, 1}}},
      {"sgr wheel keeps a held button", {"\x1b[<0;1;1M\x1b[<65;2;2M"}, {{1, 1, 1}, {2, 2, 1, 1}}},
      {"sgr wheel with shift and control", {"\x1b[<84;3;4M"}, {{4, 3, 0, -1}}},
      {"sideways wheel, wheel release, wheel motion and extra buttons stand for nothing",
       {"\x1b[<66;5;5M\x1b[<67;5;5M\x1b[<64;5;5m\x1b[<96;5;5M\x1b[<128;5;5M"},
       {}},
      {"x10 wheel", {x10(64, 10, 5) + x10(65, 10, 5)}, {{5, 10, 0, -1}, {5, 10, 0, 1}}},
      {"urxvt wheel", {"\x1b[96;7;8M\x1b[97;7;8M"}, {{8, 7, 0, -1}, {8, 7, 0, 1}}},
      {"sgr past 80x25 (a larger terminal)",
       {"\x1b[<0;200;90M\x1b[<0;0;0m"},
       {{90, 200, 1}, {1, 1, 0}}},
      {"sgr beyond any terminal", {"\x1b[<0;123456;1M"}, {{1, kMaxTerminalCell, 1}}},
      {"x10 click", {x10(0, 10, 5) + x10(3, 10, 5)}, {{5, 10, 1}, {5, 10, 0}}},
      {"x10 release clears every button",
       {x10(0, 1, 1), x10(2, 1, 1), x10(3, 1, 1)},
       {{1, 1, 1}, {1, 1, 3}, {1, 1, 0}}},
      {"x10 split", {"\x1b[M", std::string(1, 32) + "*", "%"}, {{5, 10, 1}}},
      {"x10 far right", {x10(0, 150, 3)}, {{3, 150, 1}}},
      {"urxvt click", {"\x1b[32;10;5M\x1b[35;10;5M"}, {{5, 10, 1}, {5, 10, 0}}},
      {"urxvt motion", {"\x1b[32;1;1M\x1b[64;7;8M"}, {{1, 1, 1}, {8, 7, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reportsOf(c.chunks), c.reports) << c.what;
  }
}

TEST(TerminalInput, KeysAndMouseKeepTheirOrder) {
  TerminalInputDecoder decoder;
  std::vector<DecodedInput> events;
  decodeTerminalInput(decoder, "a\x1b[<0;2;3Mb", false, events);
  // Stops the test here if the count is wrong, since the lines below index into the vector.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].key, "a");
  EXPECT_EQ(events[1].kind, DecodedInput::Kind::Pointer);
  EXPECT_EQ(events[2].key, "b");
}

// Every event decoded from the chunks in turn, none timed out: a key as its
// bytes, a paste as "paste:" and its text, a pointer report as "pointer".
Keys eventsOf(TerminalInputDecoder& decoder, const std::vector<std::string>& chunks) {
  Keys seen;
  for (const std::string& chunk : chunks) {
    std::vector<DecodedInput> events;
    decodeTerminalInput(decoder, chunk, false, events);
    for (const DecodedInput& event : events) {
      // The prefixes keep the kinds apart and make an empty paste visible as "paste:".
      switch (event.kind) {
        case DecodedInput::Kind::Key:
          seen.push_back(event.key);
          break;
        case DecodedInput::Kind::Paste:
          seen.push_back("paste:" + event.pasted);
          break;
        case DecodedInput::Kind::Pointer:
          seen.push_back("pointer");
          break;
        case DecodedInput::Kind::CursorReport:
          seen.push_back("cursor:" + std::to_string(event.row) + "," +
                         std::to_string(event.column));
          break;
      }
    }
  }
  return seen;
}

// Puts the text between the markers a terminal sends around a paste. The text must not contain the
// closing marker itself.
std::string bracketed(const std::string& text) {
  return "\x1b[200~" + text + "\x1b[201~";
}

// The answers to the start-up questions come whenever the terminal sends
// them, among the keys: the cursor's place is taken while it is due, and
// the answer to the question asked after it (DA1) says none is coming.
// Outside that, ESC [ 1 ; 5 R is F3 with a modifier.
TEST(TerminalInput, TheCursorsPlaceIsTakenWhileItIsDue) {
  struct Case {
    const char* what;
    // Whether a cursor report is still expected when the first chunk arrives.
    bool due;
    std::vector<std::string> chunks;
    Keys events;
  };
  const std::string f3 = scan(61);
  // ESC [ 1 ; 5 R is the ambiguous input: row 1, column 5 while a report is due, F3 with a
  // modifier otherwise. The first report or a DA1 answer ends the waiting, so the same bytes mean
  // F3 after either. A report that was not asked for and cannot be F3, such as 12;5, is dropped.
  const std::vector<Case> cases = {
      {"among keys", true, {"a\x1b[12;5Rb"}, {"a", "cursor:12,5", "b"}},
      {"then DA1 and F3", true, {"\x1b[12;5R", "\x1b[?62;1;6c", "\x1b[1;5R"}, {"cursor:12,5", f3}},
      {"split", true, {"\x1b[", "1", "2;", "5", "R"}, {"cursor:12,5"}},
      {"on row 1", true, {"\x1b[1;5R"}, {"cursor:1,5"}},
      {"only once", true, {"\x1b[3;1R\x1b[1;5R"}, {"cursor:3,1", f3}},
      {"DA1 first: none comes", true, {"\x1b[?6c", "\x1b[1;5R"}, {f3}},
      {"keys before either", true, {"x\x1b[A", "\x1b[?1;2c"}, {"x", scan(72)}},
      {"not asked", false, {"\x1b[12;5R\x1b[?1;2c\x1b[1;5R"}, {f3}},
  };
  for (const Case& c : cases) {
    TerminalInputDecoder decoder;
    decoder.cursorReportDue = c.due;
    EXPECT_EQ(eventsOf(decoder, c.chunks), c.events) << c.what;
    EXPECT_FALSE(decoderHasPending(decoder)) << c.what;
  }
  // Another program had the terminal and may have read the answers.
  TerminalInputDecoder decoder;
  decoder.cursorReportDue = true;
  // Also ends the wait for a cursor report, so the bytes below are read as a key.
  dropPartialInput(decoder);
  EXPECT_EQ(eventsOf(decoder, {"\x1b[1;5R"}), Keys{f3});
}

TEST(TerminalInput, APasteIsOneEventOfItsFirstLineAndNoKeys) {
  struct Case {
    const char* what;
    std::string bytes;
    Keys events;
  };
  // Text after the first line break is dropped, and a break at the very start leaves an empty
  // paste that still counts as an event. Control bytes, tab among them, are removed before
  // conversion matters: a raw 0x7F goes, while the house character stays as byte 0x7F. Characters
  // that could not be typed are left out as well.
  const Case cases[] = {
      {"between keys", std::string("a").append(bracketed("bc")) + "d", {"a", "paste:bc", "d"}},
      {"cut at a CR", bracketed("abc\rXYZ\r"), {"paste:abc"}},
      {"cut at an LF", bracketed("abc\nXYZ\n"), {"paste:abc"}},
      {"a line break first", bracketed("\rabc"), {"paste:"}},
      {"empty", bracketed(""), {"paste:"}},
      {"control characters dropped",
       bracketed("a\tb\x01"
                 "c\x7f\x08"
                 "d\x1b"),
       {"paste:abcd"}},
      {"sequences inside are text",
       bracketed("\x1b"
                 "f\x1b[A\x1b[<0;2;3M"),
       {"paste:f[A[<0;2;3M"}},
      {"typed conversion",
       bracketed("\u00e9\u00bd\u2302\u00a0x\u4e2d\u2190\u266a\xFFy"),
       {"paste:\x82\xAB\x7F\xFFxy"}},
      {"a second paste", bracketed("a") + bracketed("b"), {"paste:a", "paste:b"}},
  };
  for (const Case& c : cases) {
    TerminalInputDecoder decoder;
    EXPECT_EQ(eventsOf(decoder, {c.bytes}), c.events) << c.what;
    EXPECT_FALSE(decoder.inPaste) << c.what;
    EXPECT_FALSE(decoderHasPending(decoder)) << c.what;
  }
}

TEST(TerminalInput, APasteSurvivesASplitAnywhere) {
  // The text holds a false end marker: ESC [ 201 followed by CR. Its ESC is dropped as a control
  // byte, "[201" stays as text, and the CR ends the kept line, so "z" is lost. The real marker
  // comes after that, and the Up key shows that normal decoding resumes.
  const std::string bytes = std::string("a").append(bracketed("x\u00e9\x1b[201\rz")) + "\x1b[A";
  const Keys whole = {"a", "paste:x\x82[201", scan(72)};
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    TerminalInputDecoder decoder;
    EXPECT_EQ(eventsOf(decoder, {bytes.substr(0, cut), bytes.substr(cut)}), whole) << cut;
    EXPECT_FALSE(decoderHasPending(decoder));
  }
  TerminalInputDecoder decoder;
  std::vector<std::string> bytewise;
  // One byte per chunk, which cuts at every place in a single run.
  for (const char c : bytes) bytewise.emplace_back(1, c);
  EXPECT_EQ(eventsOf(decoder, bytewise), whole);
}

TEST(TerminalInput, APasteOutlastsTheEscapeTimeoutButNotAHandOver) {
  TerminalInputDecoder decoder;
  std::vector<DecodedInput> events;
  // Ends in the middle of the closing marker, which the decoder has to remember without asking for
  // a timeout.
  decodeTerminalInput(decoder, "\x1b[200~ab\x1b[20", false, events);
  EXPECT_FALSE(decoderHasPending(decoder));  // nothing to wait the timeout for
  decodeTerminalInput(decoder, "", true, events);
  EXPECT_TRUE(events.empty());  // the ESC there is no Esc key
  EXPECT_EQ(eventsOf(decoder, {"1~q"}), (Keys{"paste:ab", "q"}));

  // Another program had the terminal and may have read the paste's end.
  decodeTerminalInput(decoder, "\x1b[200~ab", false, events);
  // Leaves paste mode and discards the text so far; otherwise the "q" would be added to the paste
  // and no event would come.
  dropPartialInput(decoder);
  EXPECT_EQ(eventsOf(decoder, {"q"}), Keys{"q"});
}

TEST(TerminalInput, AVeryLongPasteKeepsOnlyWhatAFieldCanUse) {
  struct Case {
    const char* what;
    std::string firstLine;
    // Sent after firstLine in the same chunk; a line break at its start ends what is kept.
    std::string rest;
    std::string kept;
  };
  const std::string chunk(1000, 'x');
  // In the first case the limit falls between the two bytes of the last character, so one byte
  // less than the limit remains.
  const Case cases[] = {
      {"one long line", std::string(kMaxPasteBytes - 1, 'a') + "\u00e9" + chunk, "",
       std::string(kMaxPasteBytes - 1, 'a')},  // the character cut in two is dropped
      {"a short first line", "abc", "\n" + chunk, "abc"},
  };
  for (const Case& c : cases) {
    TerminalInputDecoder decoder;
    std::vector<DecodedInput> events;
    decodeTerminalInput(decoder, "\x1b[200~" + c.firstLine + c.rest, false, events);
    std::size_t largest = 0;
    for (int i = 0; i < 1000; ++i) {
      // The end marker's ESC in every chunk, which a paste may hold as text.
      decodeTerminalInput(decoder, chunk + "\x1b", false, events);
      // Measured after every chunk, as a buffer that grew and was emptied again would not show at
      // the end.
      largest = std::max({largest, decoder.pending.size(), decoder.pasteBytes.size()});
    }
    EXPECT_LE(largest, kMaxPasteBytes) << c.what;
    EXPECT_TRUE(events.empty()) << c.what;
    // The last chunk ended in ESC, so these bytes complete the closing marker and release the one
    // event.
    EXPECT_EQ(eventsOf(decoder, {"[201~"}), Keys{"paste:" + c.kept}) << c.what;
  }
}

}  // namespace
}  // namespace swaptex
