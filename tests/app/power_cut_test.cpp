// The power goes after each host call of a change, a restore and a run over
// several files, keeping what was brought to the disk and, by a seed, some of
// what was not. Whatever is left, each file is as it was, or as the run
// leaves it, or refused as unfinished with a backup that holds the original;
// no other file changed; and a restore brings the original back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "command_line_run.h"
#include "platform/disk/disk.h"
#include "tests/support/derived_marks.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_state.h"
#include "tests/support/power_cut.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;
using testing::CutKeeps;

// A text of a few pages with the word at places across page edges.
std::string pagesWith(const std::string& word, char filler) {
  std::string text(3 * 4096 + 100, filler);
  for (std::size_t at : {10u, 4094u, 5000u, 8190u, 12300u}) text.replace(at, word.size(), word);
  return text;
}

// Equal bytes; else where they part, without printing pages of them.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first unlike at " << at;
}

struct Target {
  std::string name;      // relative to the root
  std::string backup;    // its backup's name
  std::string original;  // what a restore brings back
};

class PowerCutTest : public testing::DiskFixture {
 protected:
  testing::CommandLineOutcome run(const std::vector<std::string>& arguments) {
    CommandLine commandLine;
    std::string error;
    EXPECT_TRUE(parseCommandLine(arguments, "UTF-8", commandLine, error)) << error;
    // A fresh disk state over this test's own drive: parallel tests'
    // entries in /tmp never change its short names.
    freshDiskState();
    return testing::runCaptured(commandLine);
  }

  // Every visible file under the root with its bytes.
  std::map<std::string, std::string> visibleFiles() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string relative = fs::relative(entry.path(), root).string();
      if (entry.path().filename().string().starts_with(".") || !entry.is_regular_file()) continue;
      found[relative] = readFile(relative);
    }
    return found;
  }

  void clearRoot() const {
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  }

  // setUp makes the tree; the run under the cut is arguments; targets are the
  // files it changes (or restores).
  void sweep(const std::function<void()>& setUp, const std::vector<std::string>& arguments,
             const std::vector<Target>& targets) {
    clearRoot();
    setUp();
    const std::map<std::string, std::string> before = visibleFiles();
    const testing::CutRun whole =
        testing::runUntilCut({root, 0, CutKeeps::Nothing, 0}, [&] { run(arguments); });
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.cutPoints, 0);
    const std::map<std::string, std::string> after = visibleFiles();
    for (const Target& target : targets) {
      ASSERT_FALSE(sameBytes(before.at(target.name), after.at(target.name))) << target.name;
    }
    struct Keeping {
      CutKeeps keeps;
      unsigned seed;
    };
    const std::vector<Keeping> keepings = {{CutKeeps::Nothing, 0},
                                           {CutKeeps::Everything, 0},
                                           {CutKeeps::SomePages, 1},
                                           {CutKeeps::SomePages, 2},
                                           {CutKeeps::SomePages, 3}};
    for (long at = 1; at <= whole.cutPoints; ++at) {
      for (const Keeping& keeping : keepings) {
        SCOPED_TRACE("cut at " + std::to_string(at) + " of " + std::to_string(whole.cutPoints) +
                     ", keeping " + std::to_string(static_cast<int>(keeping.keeps)) + " seed " +
                     std::to_string(keeping.seed));
        clearRoot();
        setUp();
        const testing::CutRun cut =
            testing::runUntilCut({root, at, keeping.keeps, keeping.seed}, [&] { run(arguments); });
        ASSERT_EQ(cut.status, testing::kCutStatus);
        checkAfterCut(before, after, arguments, targets, at == whole.cutPoints);
        if (HasFatalFailure()) return;
      }
    }
  }

  // last: the power went after the run's last call, when it would have
  // said it was done: all it did must be on the disk then.
  void checkAfterCut(const std::map<std::string, std::string>& before,
                     const std::map<std::string, std::string>& after,
                     const std::vector<std::string>& arguments, const std::vector<Target>& targets,
                     bool last) {
    const std::map<std::string, std::string> left = visibleFiles();
    if (last) {
      EXPECT_EQ(left.size(), after.size());
      for (const auto& [name, bytes] : after) {
        EXPECT_TRUE(left.contains(name) && sameBytes(left.at(name), bytes))
            << name << " is not as the finished run left it";
      }
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".swaptex-"))
            << entry.path() << " is left of a finished run";
      }
    }
    std::map<std::string, bool> derived;
    for (const Target& target : targets) {
      derived[target.backup] = true;
      derived[fs::path(target.backup).replace_extension(".log").string()] = true;
    }
    for (const auto& [name, bytes] : before) {
      if (derived.contains(name) || !left.contains(name)) continue;
      bool isTarget = false;
      for (const Target& target : targets) isTarget = isTarget || target.name == name;
      if (!isTarget) {
        EXPECT_TRUE(sameBytes(left.at(name), bytes)) << name << " is not the run's to change";
      }
    }
    for (const auto& [name, bytes] : left) {
      EXPECT_TRUE(before.contains(name) || derived.contains(name)) << name << " is new";
    }
    for (const Target& target : targets) {
      SCOPED_TRACE(target.name);
      ASSERT_TRUE(left.contains(target.name)) << "the file is gone";
      const std::string now = left.at(target.name);
      // A backup is never worse than the one it replaces.
      if (left.contains(target.backup)) {
        const bool old =
            before.contains(target.backup) && left.at(target.backup) == before.at(target.backup);
        EXPECT_TRUE(old || sameBytes(left.at(target.backup), target.original))
            << "the backup is neither the old one nor the original";
      }
      if (now != before.at(target.name) && now != after.at(target.name)) {
        // Half done: the next run must refuse it, and the backup must hold
        // the original.
        ASSERT_TRUE(left.contains(target.backup)) << "a mixed file without its backup";
        EXPECT_TRUE(sameBytes(left.at(target.backup), target.original)) << "the backup";
        std::vector<std::string> again;
        for (const std::string& argument : arguments) {
          bool another = false;
          for (const Target& other : targets) {
            another = another || (other.name != target.name && argument == hostPath(other.name));
          }
          if (!another) again.push_back(argument);
        }
        if (arguments[0] == "--restore") again = {"zzz", "yyy", hostPath(target.name)};
        const testing::CommandLineOutcome refused = run(again);
        EXPECT_EQ(refused.status, kExitTrouble) << refused.out << refused.err;
        EXPECT_TRUE(sameBytes(readFile(target.name), now)) << "a refused run changed it";
      }
      if (readFile(target.name) != target.original) {
        // The file alone finds its backup, however the run named it.
        std::vector<std::string> restore = {"--restore", hostPath(target.name)};
        for (const std::string& argument : arguments) {
          if (argument.starts_with("--backup-dir")) restore.insert(restore.begin(), argument);
        }
        const testing::CommandLineOutcome restored = run(restore);
        EXPECT_TRUE(sameBytes(readFile(target.name), target.original))
            << "after --restore: " << restored.out << restored.err;
      }
    }
  }
};

TEST_F(PowerCutTest, AChangeCutAtAnyCallLosesNothing) {
  const std::string original = pagesWith("hello", 'a');
  sweep(
      [&] {
        writeFile("notes.txt", original);
        writeFile("notes.bak", "an older version, shorter");
        testing::markAsDerived(hostPath("notes.bak"), hostPath("notes.txt"));
        writeFile("other.txt", original);
      },
      {"hello", "HOWDY", hostPath("notes.txt")}, {{"notes.txt", "notes.bak", original}});
}

TEST_F(PowerCutTest, AChangeWithADirectoryOfBackupsCutAtAnyCallLosesNothing) {
  const std::string original = pagesWith("hello", 'd');
  // At the file's real path under the directory.
  const std::string backup = "backups" + hostPath("notes.txt.bak");
  sweep(
      [&] {
        writeFile("notes.txt", original);
        writeFile(backup, pagesWith("older", 'd'));
        testing::markAsDerived(hostPath(backup), hostPath("notes.txt"));
      },
      {"--backup-dir=" + hostPath("backups"), "hello", "HOWDY", hostPath("notes.txt")},
      {{"notes.txt", backup, original}});
}

TEST_F(PowerCutTest, AChangeIntoNewDirectoriesOfBackupsCutAtAnyCallLosesNothing) {
  const std::string original = pagesWith("hello", 'e');
  const std::string backups = "--backup-dir=" + hostPath("backups");
  sweep(
      [&] {
        writeFile("tree/sub/notes.txt", original);
        makeDir("backups");
      },
      {backups, "-r", "hello", "HOWDY", hostPath("tree")},
      {{"tree/sub/notes.txt", "backups" + hostPath("tree/sub/notes.txt.bak"), original}});
}

TEST_F(PowerCutTest, ARestoreCutAtAnyCallLosesNothing) {
  const std::string original = pagesWith("hello", 'b');
  sweep(
      [&] {
        writeFile("notes.txt", original);
        writeFile("other.txt", original);
        ASSERT_EQ(run({"hello", "HOWDY", hostPath("notes.txt")}).status, kExitChanged);
      },
      {"--restore", hostPath("notes.txt")}, {{"notes.txt", "notes.bak", original}});
}

TEST_F(PowerCutTest, ARunOverSeveralFilesCutAtAnyCallLosesNothing) {
  const std::string a = pagesWith("hello", 'a');
  const std::string b = pagesWith("hello", 'b');
  const std::string c = pagesWith("Hello", 'c');
  sweep(
      [&] {
        writeFile("a.txt", a);
        writeFile("a.bak", pagesWith("older", 'a'));
        testing::markAsDerived(hostPath("a.bak"), hostPath("a.txt"));
        writeFile("sub/b.txt", b);
        writeFile("c.txt", c);
        writeFile("other.txt", a);
      },
      {"hello", "HOWDY", hostPath("a.txt"), hostPath("sub/b.txt"), hostPath("c.txt")},
      {{"a.txt", "a.bak", a}, {"sub/b.txt", "sub/b.bak", b}, {"c.txt", "c.bak", c}});
}

}  // namespace
}  // namespace swaptex
