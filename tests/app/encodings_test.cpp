/*
 * Checks how the command line settles a character set from the locale's codeset and --encoding,
 * and how that set decides which letters match whatever their case. Arguments pass through parse
 * into a Parsed; the fixture's run goes on to execute the result on a real file, so those tests
 * compare bytes on the disk, exit status and log. The parse-only tests stop at the refusal text or
 * the chosen folding and never touch a file. Text arguments are bytes in the locale's codeset,
 * while file contents are bytes in the set chosen for the file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "command_line_run.h"
#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

constexpr char kUtf8[] = "UTF-8";
// The name glibc reports for the codeset of the plain C locale, which is ASCII.
constexpr char kCLocale[] = "ANSI_X3.4-1968";

struct Parsed {
  bool ok = false;
  // Read only once ok is known to be true: run returns early otherwise, and the test of defaults
  // asserts it first.
  CommandLine commandLine;
  std::string error;
};

Parsed parse(const std::vector<std::string>& arguments, const std::string& codeset) {
  Parsed parsed;
  parsed.ok = parseCommandLine(arguments, codeset, parsed.commandLine, parsed.error);
  return parsed;
}

class EncodingsTest : public testing::DiskFixture {
 protected:
  // The command line as a locale of that codeset parses it, run on FILE.
  int run(std::vector<std::string> arguments, const std::string& codeset) {
    // FILE goes last, so the cases list only options, FIND and REPLACE.
    arguments.push_back(hostPath("f.txt"));
    const Parsed parsed = parse(arguments, codeset);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    // EXPECT_TRUE records the failure but carries on, so this return keeps a command line that did
    // not parse from being run.
    if (!parsed.ok) return -1;
    const testing::CommandLineOutcome outcome = testing::runCaptured(parsed.commandLine);
    EXPECT_EQ(outcome.err, "");
    return outcome.status;
  }
};

TEST_F(EncodingsTest, EachSetFoldsByItsOwnCases) {
  struct Case {
    std::string name;
    std::string codeset;  // of the locale
    std::vector<std::string> arguments;
    Bytes content, result;
  };
  // FIND and REPLACE take up equally many bytes once in the file's set: é typed as C3 A9 is the
  // one byte E9 in latin1, so it pairs with "x", but with "xy" when the file is utf-8. In the
  // first case E9 matches both E9 and C9, while the plain e stays. A hex escape swallows any hex
  // digits after it, so a letter from a to f cannot directly follow one in the same literal.
  const std::vector<Case> cases = {
      {"latin1 é É", kUtf8, {"--encoding", "latin1", "\xc3\xa9", "x"}, "\xe9\xc9 e", "xx e"},
      // Ÿ is no byte of latin1: ÿ is its own fold, not U+0178's low byte.
      {"latin1 ÿ", kUtf8, {"--encoding=latin1", "\xc3\xbf", "y"}, "x\xff", "xy"},
      {"cp850 é É ø Ø ñ Ñ",
       kUtf8,
       {"--encoding", "cp850", "\xc3\xa9\xc3\xb8\xc3\xb1", "abc"},
       "\x90\x9d\xa5 \x82\x9b\xa4 \x82\x9b\xa5",
       "abc abc abc"},
      {"cp1252 Š š Ÿ ÿ",
       kUtf8,
       {"--encoding", "CP1252", "\xc5\xa1\xc3\xbf", "xy"},
       "\x8a\x9f \x9a\xff",
       "xy xy"},
      {"koi8-r а А р Р",
       kUtf8,
       {"--encoding", "koi8-r", "\xd0\xb0\xd1\x80", "xy"},
       "\xe1\xf2 \xc1\xd2",
       "xy xy"},
      {"cp1253 σ ς Σ", kUtf8, {"--encoding", "cp1253", "\xcf\x82", "s"}, "\xd3\xf3\xf2", "sss"},
      // The full-screen program's folding: its seven accented letters, no
      // Greek, though iconv's code page 437 has Σ and σ.
      {"cp437 as the full-screen program",
       kUtf8,
       {"--encoding", "CP437", "\xcf\x83\xc3\xa9", "xy"},
       "\xe4\x90 \xe5\x90 \xe5\x82",
       "\xe4\x90 xy xy"},
      {"utf-8 σ ς Σ", kUtf8, {"\xcf\x83", "ss"}, "\xcf\x83\xcf\x82\xce\xa3 \xce\xa3", "ssssss ss"},
      {"utf-8 µ μ Μ", kUtf8, {"\xc2\xb5", "mu"}, "\xc2\xb5\xce\xbc\xce\x9c", "mumumu"},
      {"a latin1 locale is latin1", "ISO-8859-1", {"\xe9", "x"}, "\xc9\xe9", "xx"},
      {"a latin1 locale's text in utf-8",
       "ISO-8859-1",
       {"--encoding", "utf-8", "\xe9", "xy"},
       "\xc3\x89",
       "xy"},
      {"a koi8-r locale is koi8-r", "KOI8-R", {"\xc1", "x"}, "\xe1\xc1", "xx"},
      {"case-sensitive latin1",
       kUtf8,
       {"--case-sensitive", "--encoding", "latin1", "\xc3\xa9", "x"},
       "\xc9\xe9",
       "\xc9x"},
      // The C locale says nothing of bytes above 127: they are the bytes
      // given, and fold with nothing; a-z still fold.
      {"C locale", kCLocale, {"\xe9z", "xy"}, "\xe9Z \xc9z \xc3\xa9z", "xy \xc9z \xc3\xa9z"},
      {"C locale utf-8", kCLocale, {"--encoding", "utf-8", "\xc3\xa9", "xy"}, "\xc3\x89", "xy"},
      {"C locale cp437", kCLocale, {"--encoding", "cp437", "\x82", "x"}, "\x90", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("f.txt", c.content);
    const int status = run(c.arguments, c.codeset);
    // The expected status follows from the bytes: a case meant to match nothing is written with
    // result equal to content.
    EXPECT_EQ(status, c.content == c.result ? kExitNoMatch : kExitChanged);
    EXPECT_EQ(readFile("f.txt"), c.result);
  }
}

TEST_F(EncodingsTest, TheLogShowsTheSetsCapital) {
  writeFile("f.txt", "caf\xe9");
  ASSERT_EQ(run({"--encoding", "latin1", "caf\xc3\xa9", "tea!"}, kUtf8), kExitChanged);
  // The log holds the match in capitals and in the file's own set: é appears as the single byte
  // C9, not as the UTF-8 pair C3 89.
  EXPECT_NE(readFile("f.log").find("CAF\xc9 found at"), std::string::npos) << readFile("f.log");
}

TEST(EncodingsParseTest, RefusesWhatNoSingleByteSetGives) {
  struct Case {
    std::string codeset;
    std::vector<std::string> arguments;
    std::string error;
  };
  // Opens each message that refuses the set itself; messages about the text name FIND or REPLACE
  // instead.
  const std::string usage = "--encoding takes a single-byte character set, cp437 or utf-8; ";
  // The text cases fail at different steps. FF can occur nowhere in UTF-8 and 81 is unassigned in
  // CP1252, so those arguments cannot be read in the locale at all. E9 reads well as é in
  // ISO-8859-1, but koi8-r has no é to turn it into.
  const std::vector<Case> cases = {
      {kUtf8,
       {"--encoding", "no-such-set", "a", "b", "f"},
       usage + "iconv does not know 'no-such-set'"},
      {kUtf8,
       {"--encoding", "UTF-16", "a", "b", "f"},
       usage + "UTF-16 has characters of more than one byte"},
      {kUtf8,
       {"--encoding=SJIS", "a", "b", "f"},
       usage + "SJIS has characters of more than one byte"},
      // iconv would take these: "" for the locale's set, and a suffix that
      // makes € the three letters EUR.
      {kUtf8, {"--encoding=", "a", "b", "f"}, usage + "iconv does not know ''"},
      {kUtf8,
       {"--encoding", "latin1//TRANSLIT", "\xe2\x82\xac", "EUR", "f"},
       usage + "iconv does not know 'latin1//TRANSLIT'"},
      {kUtf8,
       {"--encoding", "latin1", "\xe2\x82\xac", "x", "f"},
       "FIND holds a character that latin1 does not have"},
      {kUtf8,
       {"--encoding", "latin1", "x", "\xff", "f"},
       "REPLACE is not valid text in the locale's encoding"},
      {"CP1252", {"\x81", "x", "f"}, "FIND is not valid text in the locale's encoding"},
      {"ISO-8859-1",
       {"--encoding", "koi8-r", "\xe9", "x", "f"},
       "FIND holds a character that koi8-r does not have"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.arguments, c.codeset);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(EncodingsParseTest, TheDefaultIsTheLocalesOwnSet) {
  struct Case {
    std::string codeset;
    CaseFolding folding;
  };
  // No case passes --encoding, so the codeset alone picks the folding; both spellings of UTF-8
  // must be recognised.
  const std::vector<Case> cases = {
      {kUtf8, CaseFolding::Utf8},
      {"utf8", CaseFolding::Utf8},
      {"ISO-8859-15", CaseFolding::Table},
      {kCLocale, CaseFolding::Table},
      {"IBM437", CaseFolding::Cp437},
      // A set of longer characters cannot fold byte by byte: as before.
      {"EUC-JP", CaseFolding::Cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeset);
    const Parsed parsed = parse({"abc", "xyz", "f"}, c.codeset);
    // The assertion ends the whole test at the first codeset that is refused, since folding would
    // mean nothing after a failed parse.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.commandLine.folding, c.folding);
  }
}

}  // namespace
}  // namespace swaptex
