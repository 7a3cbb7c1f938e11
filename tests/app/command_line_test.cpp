/*
 * Checks the command line in two stages. The first two tests pass argument lists to
 * parseCommandLine and compare the texts, the folding or the error it gives back. The others work
 * on real files under the fixture's root: run parses the arguments, hands the result to
 * runCaptured, and the test compares the exit status, both output streams and the files left
 * behind, backups and logs included. Disk failures and changes made in the middle of a run come
 * from testing::diskHooks(), whose settings outlive a run, so a test that sets them clears them
 * straight after.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_line_run.h"
#include "engine/change_record.h"
#include "platform/disk/disk.h"
#include "platform/signals.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"

namespace swaptex {
namespace {

using testing::DiskEvent;

namespace fs = std::filesystem;

struct Parsed {
  bool ok = false;
  CommandLine commandLine;
  std::string error;
};

// The codeset name handed to the parser stands for the user's locale: "UTF-8", or the name glibc
// gives for plain ASCII. The default is UTF-8, so tests that go through run see UTF-8 arguments
// and UTF-8 folding whatever the locale of the machine.
Parsed parse(const std::vector<std::string>& arguments, bool utf8 = true) {
  Parsed parsed;
  parsed.ok = parseCommandLine(arguments, utf8 ? "UTF-8" : "ANSI_X3.4-1968", parsed.commandLine,
                               parsed.error);
  return parsed;
}

// REPLACE has to fill exactly as many bytes as FIND, counted after encoding. "café" arrives as
// five bytes; under cp437 it becomes the four bytes 63 61 66 82, so "tea!" fits without padding,
// while under UTF-8 it stays five and needs "cafe!". With --pad, "hi" against "hello" gains three
// spaces or three NULs. The expected texts with NULs in them are built with an explicit length,
// because a plain literal would end at the first NUL.
TEST(CommandLineTest, TextsBecomeTheBytesTheEncodingGives) {
  struct Case {
    std::vector<std::string> arguments;
    bool utf8Locale;
    Bytes find, replace;
    CaseFolding folding;
  };
  const std::vector<Case> cases = {
      {{"abc", "xyz", "f"}, true, "abc", "xyz", CaseFolding::Utf8},
      {{"abc", "xyz", "f"}, false, "abc", "xyz", CaseFolding::Table},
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
    // The trace joins the first two arguments, so a row needs at least two of them. The usage
    // error table below has rows with none or one, which is why its loop has no such trace.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const Parsed parsed = parse(c.arguments, c.utf8Locale);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.commandLine.findText, c.find);
    EXPECT_EQ(parsed.commandLine.replaceText, c.replace);
    EXPECT_EQ(parsed.commandLine.folding, c.folding);
    EXPECT_EQ(parsed.commandLine.files.back(), "f");
  }
}

// Lengths are again in bytes: "wxyz" is four against three and is refused outright, while "hi"
// against "hello" is merely short and the message points to --pad. An escape needs two hex digits,
// so "a\x4" fails where "\x00" in the table above is accepted. The euro sign is valid UTF-8 but
// has no place in code page 437.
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
      {{"--bogus", "a", "b", "f"}, "unrecognized option '--bogus'"},
      {{"--encoding", "no-such-set", "a", "b", "f"}, "--encoding takes a single-byte"},
      {{"--pad", "tabs", "a", "b", "f"}, "--pad takes space or zero"},
      {{"--encoding"}, "option '--encoding' requires an argument"},
      {{"--escapes", "a\\q", "b", "f"}, "a backslash must be followed by"},
      {{"--escapes", "a\\x4", "bc", "f"}, "a backslash must be followed by"},
      {{"--encoding", "cp437", "\xe2\x82\xac", "x", "f"}, "code page 437 does not have"},
      {{"--restore"}, "--restore needs at least one FILE"},
      {{"-v", "-q", "a", "b", "f"}, "do not go together"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    // The expected text is a fragment looked for anywhere in the message, so the wording around it
    // may change without touching the table.
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
}

// Runs the command line on host files under a fresh root.
class CommandLineRunTest : public testing::DiskFixture {
 protected:
  using Outcome = testing::CommandLineOutcome;

  // into: where stdout goes instead of a file read back (closed after).
  Outcome run(const std::vector<std::string>& arguments, std::FILE* into = nullptr) {
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns an Outcome. A failed parse is therefore reported, and the run still
    // goes ahead with whatever the parser left in commandLine.
    const Parsed parsed = parse(arguments);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return testing::runCaptured(parsed.commandLine, into);
  }

  // Looks at one level of the root, dot files included. A set is used because the directory is
  // iterated in no fixed order; comparing it whole also catches a stray file that nobody expected.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  // Every entry of the root (hidden ones too) with its bytes and its
  // modification time, and the root's own time: what "nothing written" keeps.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> found;
    // lstat takes the time of a link itself, not of what it points to. Nanoseconds are kept so
    // that a file rewritten with the same bytes within the same second still shows.
    const auto stamp = [](const std::string& path) {
      struct stat info {};
      lstat(path.c_str(), &info);
      return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    };
    // The root's own time moves when an entry is created, removed or renamed, so even a temporary
    // file that is gone again by the end gives itself away. The key "." cannot clash with an
    // entry, as the iterator skips it.
    found["."] = stamp(root);
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      found[name] = (entry.is_directory() ? std::string("<dir>") : readFile(name)) + " @" +
                    stamp(entry.path().string());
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
  // One changed file is enough for this status, although none.txt had no match. The list of names
  // further down shows that none.txt got neither a backup nor a log.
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
  // "xyz" is what the file held before the second run. The first run's backup held "abc", so this
  // shows that it really was replaced.
  EXPECT_EQ(readFile(".profile.bak"), "xyz");
}

TEST_F(CommandLineRunTest, ExitStatusesAndMessages) {
  writeFile("a.txt", "abc");
  writeFile("b.txt", "none");
  EXPECT_EQ(run({"abc", "xyz", hostPath("b.txt")}).status, kExitNoMatch);
  // A failure anywhere is status 2, and the others still run.
  const Outcome outcome = run({"abc", "xyz", hostPath("missing.txt"), hostPath("a.txt")});
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.err, "swaptex: " + hostPath("missing.txt") +
                             ": No such file or directory\n"
                             "2 files: 1 changed (1 occurrence), 0 without a match, 1 failed\n");
  EXPECT_EQ(readFile("a.txt"), "xyz");
  // Several files, one of them read-only: the others change, it is told.
  writeFile("c.txt", "abc");
  writeFile("ro.txt", "abc");
  chmod(hostPath("ro.txt").c_str(), 0444);
  const Outcome several = run({"abc", "xyz", hostPath("ro.txt"), hostPath("c.txt")});
  EXPECT_EQ(several.status, kExitTrouble);
  // c.txt is named after ro.txt, so its change shows that the run carries on past a failure
  // instead of stopping there.
  EXPECT_EQ(readFile("c.txt"), "xyz");
  EXPECT_EQ(readFile("ro.txt"), "abc");
  EXPECT_NE(several.err.find(hostPath("ro.txt") + ": Cannot open the file for changing"),
            std::string::npos)
      << several.err;
  // A refusal of the engine, in one line.
  const Outcome backup = run({"xyz", "abc", hostPath("a.bak")});
  EXPECT_EQ(backup.status, kExitTrouble);
  EXPECT_EQ(backup.err, "swaptex: " + hostPath("a.bak") + ": A .BAK file cannot be changed: " +
                            hostPath("a.bak") + ": It would be its own backup.\n");
  // Names are shown with their control bytes escaped.
  writeFile("bell\x07.txt", "abc");
  // Under -q a file without a match prints nothing, so the escaping is seen on the name that does
  // not exist: its last byte, 1B, comes out as the two characters \e.
  const Outcome bell = run({"-q", "zzz", "yyy", hostPath("bell\x07.txt"), hostPath("nope\x1b")});
  EXPECT_EQ(bell.out, "");
  EXPECT_EQ(bell.err, "swaptex: " + hostPath("nope") + "\\e: No such file or directory\n");
}

// Each failure is one line: the name given, what failed, the path it
// failed at, why, and where that leaves the file, in sentences.
TEST_F(CommandLineRunTest, EachFailureReadsAsSentencesOnOneLine) {
  struct Case {
    std::string name;
    // Functions, not ready-made values, because building the arguments also creates the file and
    // sets the hooks. That has to happen right before the row's own run: two rows use ro.txt, and
    // the hooks are shared by the whole table.
    std::function<std::vector<std::string>()> make;  // the arguments
    std::function<std::string()> said;               // on stderr
    bool asUser = false;                             // the superuser may read any file
  };
  const auto path = [this](const std::string& name) { return hostPath(name); };
  // An earlier row may have left the name with mode 0444, which an ordinary user cannot write to
  // again, so the file is removed first, and the mode is set after the text is in. The text holds
  // two matches, the count that the log row's message reports.
  const auto file = [this](const std::string& name, unsigned mode = 0644) {
    fs::remove(hostPath(name));
    writeFile(name, "one abc, two abc");
    chmod(hostPath(name).c_str(), mode);
    return hostPath(name);
  };
  const std::vector<Case> cases = {
      {"a backup that is not there",
       [&] {
         return std::vector<std::string>{"--restore", file("nobak.txt")};
       },
       [&] {
         return path("nobak.txt") + ": Cannot put the backup back: " + path("nobak.bak") +
                ": It does not exist. Nothing was changed.";
       }},
      {"a read-only file",
       [&] {
         return std::vector<std::string>{"abc", "xyz", file("ro.txt", 0444)};
       },
       [&] {
         return path("ro.txt") + ": Cannot open the file for changing: " + path("ro.txt") +
                ": It is read-only.";
       }},
      {"a read-only file restored",
       [&] {
         return std::vector<std::string>{"--restore", file("ro.txt", 0444)};
       },
       [&] {
         return path("ro.txt") + ": Cannot open the file for restoring: " + path("ro.txt") +
                ": It is read-only. Nothing was changed.";
       }},
      {"a file the user may not open",
       [&] {
         // The hook refuses the open by path, so this row also works for the superuser, who would
         // get past mode bits. The row after it relies on mode 0 and therefore sets asUser.
         testing::diskHooks().failingOpenPath = file("denied.txt");
         return std::vector<std::string>{"abc", "xyz", path("denied.txt")};
       },
       [&] {
         return path("denied.txt") + ": Cannot open the file for changing: " + path("denied.txt") +
                ": Permission denied.";
       }},
      {"a file nobody may read",
       [&] {
         return std::vector<std::string>{"abc", "xyz", file("none.txt", 0)};
       },
       [&] {
         return path("none.txt") + ": Cannot open the file for changing: " + path("none.txt") +
                ": Permission denied.";
       },
       true},
      {"a device",
       [] {
         return std::vector<std::string>{"abc", "xyz", "/dev/null"};
       },
       [] { return std::string("/dev/null: It is not a regular file."); }},
      {"a pipe",
       [&] {
         // An ordinary open of a pipe for reading waits for a writer, and there is none here, so a
         // run that tried it would hang the test rather than fail it. The next row restores this
         // same pipe and depends on this one having made it.
         mkfifo(path("pipe").c_str(), 0644);
         return std::vector<std::string>{"abc", "xyz", path("pipe")};
       },
       [&] { return path("pipe") + ": It is not a regular file."; }},
      {"a pipe restored",
       [&] {
         return std::vector<std::string>{"--restore", path("pipe")};
       },
       [&] { return path("pipe") + ": It is not a regular file."; }},
      {"a full disk for the backup",
       [&] {
         // The first counted write fails, and the expected message places it in the backup. The
         // backup is made before the file is touched, which is why the message can end with
         // "Nothing was changed."
         testing::diskHooks().failures.failWriteAt = 1;
         return std::vector<std::string>{"abc", "xyz", file("full.txt")};
       },
       [&] {
         return path("full.txt") + ": Cannot make the backup " + path("full.bak") +
                ": Disk full. Nothing was changed.";
       }},
      // Flushes: the backup's, the record's, the file's, then the log's.
      {"the log's last flush",
       [&] {
         // Failing the fourth flush lets the first three through: the backup, the record and the
         // changed file are on the disk by then, and the log alone is in doubt. The message has to
         // say just that.
         testing::diskHooks().failures.failSyncAt = 4;
         return std::vector<std::string>{"abc", "xyz", file("log.txt")};
       },
       [&] {
         return path("log.txt") +
                ": The change stopped: Device I/O error while closing the log. 2 occurrences "
                "were changed and the file is on the disk, but the log may not be wholly on "
                "the disk. The backup holds the original: " +
                path("log.bak");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The skip comes before make, so a skipped row neither creates its file nor leaves a hook set
    // for the next one.
    if (c.asUser && geteuid() == 0) continue;
    const std::vector<std::string> arguments = c.make();
    const Outcome outcome = run(arguments);
    // Cleared as soon as the run is over, so that a failure planned for one row cannot strike the
    // next.
    testing::diskHooks().failingOpenPath.clear();
    testing::diskHooks().failures = {};
    EXPECT_EQ(outcome.status, kExitTrouble);
    EXPECT_EQ(outcome.err, "swaptex: " + c.said() + "\n");
  }
}

// Positions are counted from 1: in "abc abc" the second match starts at index 4 and is listed as
// 5. The status is the one a real run would give, though nothing is written, so a script can use
// it to learn whether there is something to change.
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
  // The first three words match although their last letters are written C3 A9 or C3 89. The fourth
  // spells the same letter as a plain e followed by a combining accent, CC 81; matching does not
  // treat the two spellings as equal, so it stays.
  EXPECT_EQ(readFile("u.txt"), "tea!! tea!! tea!! cafe\xcc\x81");
  writeFile("v.txt", "\xc3\xa9\xc3\x89");
  // Bytes given through --escapes are folded as characters too: C3 89 finds both the small and the
  // capital letter, and two replacements of two bytes make "EEEE".
  EXPECT_EQ(run({"--escapes", "\\xc3\\x89", "EE", hostPath("v.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("v.txt"), "EEEE");
  // Cyrillic: а (D0 B0) and А (D0 90) are one letter, Р (D0 A0) and р
  // (D1 80) another, though their bytes differ by the ASCII case bit.
  writeFile("r.txt", "\xd0\x90 \xd0\xb0 \xd0\xa0 \xd1\x80");
  EXPECT_EQ(run({"\xd0\xb0", "aa", hostPath("r.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("r.txt"), "aa aa \xd0\xa0 \xd1\x80");
  writeFile("w.txt", "\xc3\xa9\xc3\x89");
  EXPECT_EQ(run({"--case-sensitive", "\xc3\x89", "EE", hostPath("w.txt")}).status, kExitChanged);
  // The literal is split because a hex escape takes in every hex digit that follows: written
  // together, "\xa9EE" would be read as one oversized escape.
  EXPECT_EQ(readFile("w.txt"),
            "\xc3\xa9"
            "EE");
}

TEST_F(CommandLineRunTest, RestorePutsTheBackupBackIntoTheSameFile) {
  writeFile("a.txt", "abc abc");
  ASSERT_EQ(run({"abc", "xyz", hostPath("a.txt")}).status, kExitChanged);
  // The second name is a hard link, so it shares the file itself. Restoring has to write into that
  // file; putting a new one at a.txt would leave link.txt with "xyz xyz", and the check on
  // link.txt below would fail.
  ASSERT_EQ(link(hostPath("a.txt").c_str(), hostPath("link.txt").c_str()), 0);
  // As after a run that was killed half-way.
  const int file = openFileForReading(dosPathOfHost(hostPath("a.txt")));
  // The record is put back by hand because the finished change had removed its own. A restore has
  // to work with such a record present and clear it afterwards, which changeRecorded checks.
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
  // "short" is five bytes and the file seven, so the restore is refused and the file keeps its
  // text.
  const Outcome refused = run({"--restore", hostPath("a.txt")});
  EXPECT_EQ(refused.status, kExitTrouble);
  EXPECT_NE(refused.err.find("not as long as the file"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile("a.txt"), "abc abc");
}

TEST_F(CommandLineRunTest, ASignalStopsTheRunWithTheBackupNamed) {
  writeFile("a.txt", "one abc");
  // The statement runs in a child process, which must die by the signal itself and not merely
  // exit. Deferring has to come before the raise: otherwise SIGTERM would end the child at once,
  // before the run could name the backup on stderr, and the pattern would find nothing.
  EXPECT_EXIT(
      {
        deferTerminationSignals(true);
        std::raise(SIGTERM);
        run({"abc", "xyz", hostPath("a.txt")});
      },
      ::testing::KilledBySignal(SIGTERM), "backup .*a.bak holds the original");
}

TEST_F(CommandLineRunTest, ARerunLeavesTheFileAndItsBackupAlone) {
  struct Case {
    std::string find, replace, said;
  };
  // Occurrences that hold the replacement already, and none at all.
  const std::vector<Case> cases = {{"abc", "ABC", "no change"}, {"abc", "xyz", "no match"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replace);
    writeFile("a.txt", "one abc, two Abc");
    // Without this the second row would start with the first row's backup in place, and the last
    // check could not tell whose backup it was reading.
    fs::remove(hostPath("a.bak"));
    ASSERT_EQ(run({c.find, c.replace, hostPath("a.txt")}).status, kExitChanged);
    const auto before = snapshot();
    // Folding decides between the two messages. After abc to ABC the text is "one ABC, two ABC":
    // both words still match but already hold the replacement, hence "no change". After abc to xyz
    // nothing matches. Either way the backup must keep the first text, since a fresh one would
    // overwrite the original with the changed version.
    const Outcome again = run({c.find, c.replace, hostPath("a.txt")});
    EXPECT_EQ(again.status, kExitNoMatch) << again.err;
    EXPECT_EQ(again.out, hostPath("a.txt") + ": " + c.said + "\n");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(readFile("a.bak"), "one abc, two Abc");
  }
}

TEST_F(CommandLineRunTest, AFileNamedTwiceInOneRunChangesOnce) {
  struct Case {
    std::string what, second;
    void (*make)(const fs::path& file, const fs::path& second);
  };
  const std::vector<Case> cases = {
      {"a link", "b.txt",
       [](const fs::path& file, const fs::path& second) { fs::create_symlink(file, second); }},
      {"a hard link", "b.txt",
       [](const fs::path& file, const fs::path& second) { fs::create_hard_link(file, second); }},
      {"the same name", "a.txt", [](const fs::path&, const fs::path&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Links cannot be created over a name that exists, so the second name has to go as well.
    // Removing a link leaves its target alone, so the order of the names does not matter.
    for (const std::string name : {"a.txt", "a.bak", "a.log", "b.txt"}) fs::remove(hostPath(name));
    writeFile("a.txt", "abab");
    const std::string second = hostPath(c.second);
    c.make(hostPath("a.txt"), second);
    // "baba" holds "ab" again: a second change would make "bbaa" and back
    // up "baba" over the original.
    const Outcome outcome = run({"ab", "ba", hostPath("a.txt"), second});
    EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
    EXPECT_EQ(outcome.out, hostPath("a.txt") + ": 2 changes\n" + second + ": the same file as " +
                               hostPath("a.txt") + "; left as that run left it\n");
    EXPECT_EQ(readFile("a.txt"), "baba");
    EXPECT_EQ(readFile("a.bak"), "abab");
    EXPECT_FALSE(fs::exists(hostPath("b.bak")));
  }
  // Each name shown in the run is the one given, the link first too.
  writeFile("c.txt", "abc");
  fs::create_symlink(hostPath("c.txt"), hostPath("d.txt"));
  // The messages use the name given, d.txt, but the backup goes beside the file that the link
  // leads to: c.bak is made and d.bak is not.
  const Outcome linkFirst = run({"abc", "ABC", hostPath("d.txt"), hostPath("c.txt")});
  EXPECT_EQ(linkFirst.out, hostPath("d.txt") + ": 1 change\n" + hostPath("c.txt") +
                               ": the same file as " + hostPath("d.txt") +
                               "; left as that run left it\n");
  EXPECT_EQ(readFile("c.bak"), "abc");
  EXPECT_FALSE(fs::exists(hostPath("d.bak")));
}

TEST_F(CommandLineRunTest, TwoFilesOfOneStemNeverShareABackup) {
  writeFile("notes.txt", "abc");
  writeFile("notes.md", "abc");
  // Both names lead to notes.bak. If the second file were allowed to take it over, the original of
  // the first would be lost, so the second is refused and left unchanged, and the status reports
  // trouble although one change succeeded.
  const Outcome outcome = run({"abc", "xyz", hostPath("notes.txt"), hostPath("notes.md")});
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.out, hostPath("notes.txt") + ": 1 change\n");
  EXPECT_EQ(outcome.err, "swaptex: " + hostPath("notes.md") +
                             ": Cannot write the backup to: " + hostPath("notes.bak") +
                             ": It is the backup of another file: " + hostPath("notes.txt") +
                             ". Nothing was changed.\n"
                             "2 files: 1 changed (1 occurrence), 0 without a match, 1 failed\n");
  EXPECT_EQ(readFile("notes.txt"), "xyz");
  EXPECT_EQ(readFile("notes.bak"), "abc");
  EXPECT_EQ(readFile("notes.md"), "abc");
  // Nor is the other file's backup put into it (made to differ, so that
  // it would show).
  writeFile("notes.bak", "ABC");
  // "ABC" is as long as notes.md, so a difference in length cannot be what stops the restore; the
  // reason has to be the other owner.
  const auto before = snapshot();
  const Outcome restore = run({"--restore", hostPath("notes.md")});
  EXPECT_EQ(restore.status, kExitTrouble);
  EXPECT_EQ(restore.out, "");
  EXPECT_EQ(restore.err, "swaptex: " + hostPath("notes.md") +
                             ": Cannot put the backup back: " + hostPath("notes.bak") +
                             ": It is the backup of another file: " + hostPath("notes.txt") +
                             ". Nothing was changed.\n");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CommandLineRunTest, AnOutputThatCannotBeWrittenIsTrouble) {
  writeFile("a.txt", "abc");
  writeFile("b.txt", "abc");
  makeDir("b.bak");
  const std::string says = "swaptex: write error: No space left on device\n";
  // The change itself stands; only its report is lost.
  const Outcome one = run({"abc", "xyz", hostPath("a.txt")}, std::fopen("/dev/full", "w"));
  EXPECT_EQ(one.status, kExitTrouble);
  EXPECT_EQ(one.err, says);
  EXPECT_EQ(readFile("a.txt"), "xyz");
  // The first file's line fails to go out after the second file's run, and
  // nothing is printed after it: the reason must be the write's, not that
  // of the third file's failure.
  const Outcome several =
      run({"xyz", "abc", hostPath("a.txt"), hostPath("b.txt"), hostPath("missing.txt")},
          std::fopen("/dev/full", "w"));
  EXPECT_EQ(several.status, kExitTrouble);
  // The failures of b.txt, whose backup name is taken by a directory, and of missing.txt are on
  // stderr as well, so the write error is expected as the last line and not as the whole output.
  EXPECT_TRUE(several.err.ends_with("\n" + says)) << several.err;
  EXPECT_EQ(readFile("a.txt"), "abc");
  // Nothing to print (quiet says nothing of a file without a match),
  // nothing lost.
  EXPECT_EQ(run({"-q", "zzz", "yyy", hostPath("a.txt")}, std::fopen("/dev/full", "w")).status,
            kExitNoMatch);
}

TEST_F(CommandLineRunTest, RestoreSaysWhatItWouldDoAndWritesNothing) {
  // Two of three units of the file differ.
  std::string original(3 * 4096, '.');
  original.replace(0, 3, "abc");
  // Offset 8202 lies in the third block of 4096 bytes and offset 0 in the first, while the second
  // block is the same in file and backup. Two blocks differ, which gives the 8192 bytes in 2
  // blocks reported below, although just six bytes were changed.
  original.replace(8192 + 10, 3, "abc");
  writeFile("a.txt", original);
  ASSERT_EQ(run({"abc", "xyz", hostPath("a.txt")}).status, kExitChanged);
  const std::string name = hostPath("a.txt");
  auto before = snapshot();
  const Outcome dry = run({"--restore", "--dry-run", name});
  EXPECT_EQ(dry.status, kExitChanged) << dry.err;
  EXPECT_EQ(dry.out,
            name + ": would restore 8192 bytes in 2 blocks from its backup; nothing written\n");
  EXPECT_EQ(snapshot(), before);
  ASSERT_EQ(run({"--restore", name}).out, name + ": restored from its backup\n");
  EXPECT_EQ(readFile("a.txt"), original);
  // Restored already: said so, with or without --dry-run, nothing written,
  // and nothing done, as the exit status tells.
  before = snapshot();
  for (const bool dryRun : {false, true}) {
    const Outcome again = dryRun ? run({"--restore", "--dry-run", name}) : run({"--restore", name});
    EXPECT_EQ(again.status, kExitNoMatch) << again.err;
    EXPECT_EQ(again.out, name + ": already holds its backup; nothing written\n");
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(CommandLineRunTest, RestoreRefusesABackupOrALogNamedItself) {
  writeFile("x.txt", "abc");
  ASSERT_EQ(run({"abc", "xyz", hostPath("x.txt")}).status, kExitChanged);
  const auto before = snapshot();
  // Going by the stem, both names would lead to x.bak: the backup would be restored from itself,
  // and the log would be overwritten with the original of x.txt.
  for (const std::string name : {"x.bak", "x.log"}) {
    for (const bool dryRun : {false, true}) {
      const Outcome outcome = dryRun ? run({"--restore", "--dry-run", hostPath(name)})
                                     : run({"--restore", hostPath(name)});
      EXPECT_EQ(outcome.status, kExitTrouble);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, "swaptex: " + hostPath(name) +
                                 ": Cannot put the backup back: " + hostPath(name) +
                                 ": A backup or a log has no backup of its own. Nothing was "
                                 "changed.\n");
      EXPECT_EQ(snapshot(), before);
    }
  }
}

TEST_F(CommandLineRunTest, ARecordThatCannotBeRemovedIsTrouble) {
  writeFile("a.txt", "abc");
  // At the end of the change a directory stands at the record's name.
  testing::diskHooks().observer = [](const DiskEvent& event) {
    const std::string name = fs::path(event.path).filename().string();
    // The event arrives before the removal is carried out, while the record is still a file.
    // Swapping it for a directory makes the removal fail. Once the directory stands there the
    // condition is false, so a repeated attempt does not swap again.
    if (event.kind == DiskEvent::Kind::Remove && name.starts_with(".swaptex-unfinished-") &&
        fs::is_regular_file(event.path)) {
      fs::remove(event.path);
      fs::create_directory(event.path);
    }
  };
  const Outcome outcome = run({"abc", "xyz", hostPath("a.txt")});
  testing::diskHooks().observer = nullptr;
  EXPECT_EQ(outcome.status, kExitTrouble);
  std::string record;
  // The record's name has a part that the test does not know, so it is found by its prefix. The
  // assertion after the loop stops the test if no record was left.
  for (const std::string& name : names()) {
    if (name.starts_with(".swaptex-unfinished-")) record = name;
  }
  ASSERT_NE(record, "");
  EXPECT_EQ(outcome.err, "swaptex: " + hostPath("a.txt") +
                             ": The change is complete: 1 occurrence was changed, but the record "
                             "of the change could not be removed: " +
                             hostPath(record) +
                             ": Path/File access error. Remove it to change the file again.\n");
  EXPECT_EQ(readFile("a.txt"), "xyz");
  EXPECT_EQ(readFile("a.bak"), "abc");
}

TEST_F(CommandLineRunTest, AFileReplacedDuringTheRunIsTrouble) {
  writeFile("a.txt", "abc abc");
  const std::string file = hostPath("a.txt");
  // An editor saves a new version over the name as the change writes.
  bool saved = false;
  testing::diskHooks().observer = [&](const DiskEvent& event) {
    // Waits for the first write to the file itself, which comes after the backup is made. The
    // rename then puts a different file at the name, while the run goes on writing to the one it
    // had opened. That is why "new abc" survives and a.bak holds the text from before.
    if (saved || event.kind != DiskEvent::Kind::Write || event.path != file) return;
    saved = true;
    writeFile("new.txt", "new abc");
    fs::rename(hostPath("new.txt"), file);
  };
  const Outcome outcome = run({"abc", "xyz", file});
  testing::diskHooks().observer = nullptr;
  ASSERT_TRUE(saved);
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.err, "swaptex: " + file +
                             ": another program replaced the file meanwhile; the file now at its "
                             "name was not changed\n");
  EXPECT_EQ(readFile("a.txt"), "new abc");
  EXPECT_EQ(readFile("a.bak"), "abc abc");
}

TEST_F(CommandLineRunTest, MessagesNameFilesInLongPathsInFull) {
  // Eight directories of long names: the DOS path outgrows a box's line.
  std::string directory;
  for (int level = 0; level < 8; ++level) {
    // One name is 28 characters, so eight of them with seven slashes make 231, before the root and
    // the file name are added.
    directory += (level == 0 ? "" : "/") + std::string("a directory of a long name ") +
                 std::to_string(level);
  }
  writeFile(directory + "/report.txt", "abc");
  makeDir(directory + "/report.bak");
  // Guards the point of the test: if the path fitted on a box's line, a message that shortens long
  // names would pass unnoticed.
  ASSERT_GT(dosPathOfHost(hostPath(directory + "/report.bak")).size(), kBoxLineWidth);
  const Outcome outcome = run({"abc", "xyz", hostPath(directory + "/report.txt")});
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.err,
            "swaptex: " + hostPath(directory + "/report.txt") +
                ": Cannot write the backup to: " + hostPath(directory + "/report.bak") +
                ": It is a directory. Nothing was changed.\n");
  EXPECT_EQ(readFile(directory + "/report.txt"), "abc");
}

}  // namespace
}  // namespace swaptex
