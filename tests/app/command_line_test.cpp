#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/disk/disk.h"
#include "platform/signals.h"
#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

struct Parsed {
  bool ok = false;
  CommandLine commandLine;
  std::string error;
};

Parsed parse(const std::vector<std::string>& arguments, bool utf8 = true) {
  Parsed parsed;
  parsed.ok = parseCommandLine(arguments, utf8, parsed.commandLine, parsed.error);
  return parsed;
}

TEST(CommandLineTest, TextsBecomeTheBytesTheEncodingGives) {
  struct Case {
    std::vector<std::string> arguments;
    bool utf8Locale;
    Bytes find, replace;
    CaseFolding folding;
  };
  const std::vector<Case> cases = {
      {{"abc", "xyz", "f"}, true, "abc", "xyz", CaseFolding::Utf8},
      {{"abc", "xyz", "f"}, false, "abc", "xyz", CaseFolding::Cp437},
      {{"--encoding", "cp437", "caf\xc3\xa9", "tea!", "f"},
       true,
       "caf\x82",
       "tea!",
       CaseFolding::Cp437},
      {{"--encoding=utf-8", "caf\xc3\xa9", "cafe!", "f"},
       true,
       "caf\xc3\xa9",
       "cafe!",
       CaseFolding::Utf8},
      {{"--case-sensitive", "Abc", "xyz", "f"}, true, "Abc", "xyz", CaseFolding::None},
      {{"--escapes", "\\x00\\xFF\\\\", "a\\x0Ab", "f"},
       true,
       Bytes("\0\xff\\", 3),
       "a\nb",
       CaseFolding::Utf8},
      {{"--pad", "space", "hello", "hi", "f"}, true, "hello", "hi   ", CaseFolding::Utf8},
      {{"--pad=zero", "hello", "hi", "f"}, true, "hello", Bytes("hi\0\0\0", 5), CaseFolding::Utf8},
      {{"--", "-abc", "-xyz", "f"}, true, "-abc", "-xyz", CaseFolding::Utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const Parsed parsed = parse(c.arguments, c.utf8Locale);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.commandLine.findText, c.find);
    EXPECT_EQ(parsed.commandLine.replaceText, c.replace);
    EXPECT_EQ(parsed.commandLine.folding, c.folding);
    EXPECT_EQ(parsed.commandLine.files.back(), "f");
  }
}

TEST(CommandLineTest, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "FIND, REPLACE and FILE are missing"},
      {{"abc", "xyz"}, "FILE is missing"},
      {{"abc", "wxyz", "f"}, "REPLACE is longer than FIND"},
      {{"hello", "hi", "f"}, "--pad space or --pad zero"},
      {{"", "", "f"}, "FIND is empty"},
      {{"--bogus", "a", "b", "f"}, "unknown option '--bogus'"},
      {{"--encoding", "latin1", "a", "b", "f"}, "--encoding takes cp437 or utf-8"},
      {{"--pad", "tabs", "a", "b", "f"}, "--pad takes space or zero"},
      {{"--encoding"}, "needs a value"},
      {{"--escapes", "a\\q", "b", "f"}, "a backslash must be followed by"},
      {{"--escapes", "a\\x4", "bc", "f"}, "a backslash must be followed by"},
      {{"--encoding", "cp437", "\xe2\x82\xac", "x", "f"}, "code page 437 does not have"},
      {{"--restore"}, "--restore needs at least one FILE"},
      {{"-v", "-q", "a", "b", "f"}, "do not go together"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
  // In a locale that is not UTF-8, the text must be valid in it.
  const Parsed ascii = parse({"caf\xc3\xa9", "xxxxx", "f"}, false);
  EXPECT_FALSE(ascii.ok);
  EXPECT_NE(ascii.error.find("locale"), std::string::npos) << ascii.error;
}

// Runs the command line on host files under a fresh root.
class CommandLineRunTest : public testing::DiskFixture {
 protected:
  struct Outcome {
    int status = 0;
    std::string out, err;
  };

  Outcome run(const std::vector<std::string>& arguments) {
    const Parsed parsed = parse(arguments);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Outcome outcome;
    outcome.status = runCommandLine(parsed.commandLine, out, err);
    outcome.out = contentOf(out);
    outcome.err = contentOf(err);
    return outcome;
  }

  static std::string contentOf(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      text.append(buffer, got);
    }
    std::fclose(file);
    return text;
  }

  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
};

TEST_F(CommandLineRunTest, ChangesEachFileBesideItsOwnHostStem) {
  writeFile("notes.txt", "one abc, two ABC");
  writeFile("Long Report.md", "abc");
  writeFile("none.txt", "nothing");
  const Outcome outcome =
      run({"abc", "xyz", hostPath("notes.txt"), hostPath("Long Report.md"), hostPath("none.txt")});
  EXPECT_EQ(outcome.status, kExitChanged);
  EXPECT_EQ(outcome.out, hostPath("notes.txt") + ": 2 changes\n" + hostPath("Long Report.md") +
                             ": 1 change\n" + hostPath("none.txt") + ": no match\n");
  EXPECT_EQ(readFile("notes.txt"), "one xyz, two xyz");
  EXPECT_EQ(readFile("notes.bak"), "one abc, two ABC");
  EXPECT_EQ(readFile("Long Report.bak"), "abc");
  // The log names the file as the full-screen program shows it.
  const std::string log = readFile("notes.log");
  EXPECT_TRUE(log.starts_with("Location log for " + dosPathOfHost(hostPath("notes.txt")) + "\r\n"))
      << log;
  EXPECT_EQ(names(), (std::set<std::string>{"notes.txt", "notes.bak", "notes.log", "Long Report.md",
                                            "Long Report.bak", "Long Report.log", "none.txt"}));
  // A dot file's backup is hidden too, and can be replaced by the next run.
  writeFile(".profile", "abc");
  EXPECT_EQ(run({"abc", "xyz", hostPath(".profile")}).status, kExitChanged);
  const Outcome again = run({"xyz", "abc", hostPath(".profile")});
  EXPECT_EQ(again.status, kExitChanged) << again.err;
  EXPECT_EQ(readFile(".profile.bak"), "xyz");
}

TEST_F(CommandLineRunTest, ExitStatusesAndMessages) {
  writeFile("a.txt", "abc");
  writeFile("b.txt", "none");
  EXPECT_EQ(run({"abc", "xyz", hostPath("b.txt")}).status, kExitNoMatch);
  // A failure anywhere is status 2, and the others still run.
  const Outcome outcome = run({"abc", "xyz", hostPath("missing.txt"), hostPath("a.txt")});
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.err, "swaptex: " + hostPath("missing.txt") + ": No such file or directory\n");
  EXPECT_EQ(readFile("a.txt"), "xyz");
  // Several files, one of them read-only: the others change, it is told.
  writeFile("c.txt", "abc");
  writeFile("ro.txt", "abc");
  chmod(hostPath("ro.txt").c_str(), 0444);
  const Outcome several = run({"abc", "xyz", hostPath("ro.txt"), hostPath("c.txt")});
  EXPECT_EQ(several.status, kExitTrouble);
  EXPECT_EQ(readFile("c.txt"), "xyz");
  EXPECT_EQ(readFile("ro.txt"), "abc");
  EXPECT_NE(several.err.find(hostPath("ro.txt") + ": Cannot open the file for changing"),
            std::string::npos)
      << several.err;
  // A refusal of the engine, in one line.
  const Outcome backup = run({"xyz", "abc", hostPath("a.bak")});
  EXPECT_EQ(backup.status, kExitTrouble);
  EXPECT_EQ(backup.err, "swaptex: " + hostPath("a.bak") + ": A .BAK file cannot be changed: " +
                            hostPath("a.bak") + " It would be its own backup.\n");
  // Names are shown with their control bytes escaped.
  writeFile("bell\x07.txt", "abc");
  const Outcome bell = run({"-q", "zzz", "yyy", hostPath("bell\x07.txt"), hostPath("nope\x1b")});
  EXPECT_EQ(bell.out, "");
  EXPECT_EQ(bell.err, "swaptex: " + hostPath("nope") + "\\e: No such file or directory\n");
}

TEST_F(CommandLineRunTest, DryRunListsAndWritesNothing) {
  writeFile("a.txt", "abc abc");
  const Outcome outcome = run({"--dry-run", "ABC", "xyz", hostPath("a.txt")});
  EXPECT_EQ(outcome.status, kExitChanged);
  const std::string name = hostPath("a.txt");
  EXPECT_EQ(outcome.out, name + ": found at 1\n" + name + ": found at 5\n" + name +
                             ": 2 matches, nothing written\n");
  EXPECT_EQ(names(), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(readFile("a.txt"), "abc abc");
}

TEST_F(CommandLineRunTest, Utf8FoldsWholeCharactersOnly) {
  // É and é are both two bytes; their last bytes differ by the ASCII case
  // bit, which must never fold a byte on its own.
  writeFile("u.txt", "caf\xc3\xa9 CAF\xc3\x89 caf\xc3\x89 cafe\xcc\x81");
  const Outcome outcome = run({"caf\xc3\xa9", "tea!!", hostPath("u.txt")});
  EXPECT_EQ(outcome.status, kExitChanged);
  EXPECT_EQ(readFile("u.txt"), "tea!! tea!! tea!! cafe\xcc\x81");
  writeFile("v.txt", "\xc3\xa9\xc3\x89");
  EXPECT_EQ(run({"--escapes", "\\xc3\\x89", "EE", hostPath("v.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("v.txt"), "EEEE");
  // Cyrillic: а (D0 B0) and А (D0 90) are one letter, Р (D0 A0) and р
  // (D1 80) another, though their bytes differ by the ASCII case bit.
  writeFile("r.txt", "\xd0\x90 \xd0\xb0 \xd0\xa0 \xd1\x80");
  EXPECT_EQ(run({"\xd0\xb0", "aa", hostPath("r.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("r.txt"), "aa aa \xd0\xa0 \xd1\x80");
  writeFile("w.txt", "\xc3\xa9\xc3\x89");
  EXPECT_EQ(run({"--case-sensitive", "\xc3\x89", "EE", hostPath("w.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("w.txt"),
            "\xc3\xa9"
            "EE");
}

TEST_F(CommandLineRunTest, RestorePutsTheBackupBackIntoTheSameFile) {
  writeFile("a.txt", "abc abc");
  ASSERT_EQ(run({"abc", "xyz", hostPath("a.txt")}).status, kExitChanged);
  ASSERT_EQ(link(hostPath("a.txt").c_str(), hostPath("link.txt").c_str()), 0);
  // As after a run that was killed half-way.
  const int file = openFileForReading(dosPathOfHost(hostPath("a.txt")));
  const ChangeRecord record = changeRecordOf(file);
  closeFile(file);
  writeChangeRecord(record);
  const Outcome outcome = run({"--restore", hostPath("a.txt")});
  EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
  EXPECT_EQ(outcome.out, hostPath("a.txt") + ": restored from its backup\n");
  EXPECT_EQ(readFile("a.txt"), "abc abc");
  EXPECT_EQ(readFile("link.txt"), "abc abc");
  EXPECT_FALSE(changeRecorded(record));
  // A backup of another length is not put back.
  writeFile("a.bak", "short");
  const Outcome refused = run({"--restore", hostPath("a.txt")});
  EXPECT_EQ(refused.status, kExitTrouble);
  EXPECT_NE(refused.err.find("not as long as the file"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile("a.txt"), "abc abc");
}

TEST_F(CommandLineRunTest, ASignalStopsTheRunWithTheBackupNamed) {
  writeFile("a.txt", "one abc");
  EXPECT_EXIT(
      {
        deferTerminationSignals(true);
        std::raise(SIGTERM);
        run({"abc", "xyz", hostPath("a.txt")});
      },
      ::testing::KilledBySignal(SIGTERM), "backup .*a.bak holds the original");
}

}  // namespace
}  // namespace swaptex
