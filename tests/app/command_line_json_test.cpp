// The command line as programs read it: --json's objects, --expect, and
// exit statuses that tell what a run did.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "command_line_run.h"
#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

class CommandLineJsonTest : public testing::DiskFixture {
 protected:
  testing::CommandLineOutcome run(const std::vector<std::string>& arguments) {
    return testing::runArguments(arguments);
  }

  // The fields every object has, in their order.
  std::string object(const std::string& file, const std::string& path, const std::string& status,
                     int occurrences, int changed, const std::string& backup = "null",
                     const std::string& log = "null", const std::string& error = "null") const {
    return "{\"file\":\"" + file + "\",\"path\":" + path + ",\"status\":\"" + status +
           "\",\"occurrences\":" + std::to_string(occurrences) +
           ",\"changed\":" + std::to_string(changed) + ",\"backup\":" + backup + ",\"log\":" + log +
           ",\"error\":" + error;
  }
  std::string quoted(const std::string& relative) const { return "\"" + hostPath(relative) + "\""; }
};

TEST_F(CommandLineJsonTest, EachNameIsOneObjectInOrderAndTheSummaryLast) {
  writeFile("three.txt", "abc, Abc, ABC");
  writeFile("none.txt", "nothing here");
  const auto outcome = run({"--json", "abc", "xyz", hostPath("three.txt"), hostPath("none.txt"),
                            hostPath("missing.txt")});
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.out,
            object(hostPath("three.txt"), quoted("three.txt"), "changed", 3, 3, quoted("three.bak"),
                   quoted("three.log")) +
                "}\n" + object(hostPath("none.txt"), quoted("none.txt"), "no-match", 0, 0) + "}\n" +
                object(hostPath("missing.txt"), "null", "failed", 0, 0, "null", "null",
                       "{\"what\":\"choosing the file\",\"errno\":2,\"message\":\"No such file or "
                       "directory\"}") +
                "}\n"
                "{\"summary\":{\"files\":3,\"changed\":1,\"no_match\":1,\"no_change\":0,"
                "\"would_change\":0,\"restored\":0,\"refused\":0,\"failed\":1,\"occurrences\":3,"
                "\"exit\":2}}\n");
  EXPECT_EQ(readFile("three.bak"), "abc, Abc, ABC");
  // Text lines never mix in; messages stay on stderr.
  EXPECT_NE(outcome.err.find("missing.txt: No such file or directory"), std::string::npos);
}

// Names are the bytes given: JSON's escapes for quotes, backslashes and
// controls, and bytes that are not UTF-8 as the surrogates \udc80 to
// \udcff, one a byte, so that a surrogateescape reader gets them back.
TEST_F(CommandLineJsonTest, NamesComeBackByteForByte) {
  struct Case {
    std::string name, json;
  };
  const std::vector<Case> cases = {
      {"quote\"back\\slash", "quote\\\"back\\\\slash"},
      {"tab\tline\nbell\x07", "tab\\tline\\nbell\\u0007"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"latin\xe9", "latin\\udce9"},
      // A surrogate's own encoding and an overlong slash are no UTF-8.
      {"sur\xed\xa0\x80", "sur\\udced\\udca0\\udc80"},
      {"over\xc0\xaf", "over\\udcc0\\udcaf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    writeFile(c.name, "none");
    const auto outcome = run({"--json", "abc", "xyz", hostPath(c.name)});
    const std::string named = root + "/" + c.json;
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
              object(named, "\"" + named + "\"", "no-match", 0, 0) + "}\n");
    fs::remove(hostPath(c.name));
  }
}

TEST_F(CommandLineJsonTest, ADryRunTheOffsetsAndARestoreSayWhatTheyDid) {
  writeFile("a.txt", "abc and abc");
  auto outcome = run({"--json", "-n", "-v", "abc", "xyz", hostPath("a.txt")});
  EXPECT_EQ(outcome.status, kExitChanged);
  EXPECT_EQ(
      outcome.out.substr(0, outcome.out.find('\n') + 1),
      object(hostPath("a.txt"), quoted("a.txt"), "would-change", 2, 0) + ",\"offsets\":[0,8]}\n");
  ASSERT_EQ(run({"abc", "xyz", hostPath("a.txt")}).status, kExitChanged);
  outcome = run({"--json", "--restore", hostPath("a.txt")});
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n') + 1),
            object(hostPath("a.txt"), quoted("a.txt"), "restored", 0, 0, quoted("a.bak")) + "}\n");
  EXPECT_EQ(readFile("a.txt"), "abc and abc");
}

// --expect: a file with another count is left untouched and fails.
TEST_F(CommandLineJsonTest, AFileWithoutTheExpectedCountIsLeftAlone) {
  struct Case {
    std::string expect;
    bool changes;
  };
  const Case cases[] = {{"2", true}, {"3", false}, {"1-2", true}, {"0", false}, {"3-9", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    writeFile("two.txt", "abc abc");
    fs::remove(hostPath("two.bak"));
    const auto outcome = run({"--expect", c.expect, "abc", "xyz", hostPath("two.txt")});
    EXPECT_EQ(outcome.status, c.changes ? kExitChanged : kExitTrouble) << outcome.err;
    EXPECT_EQ(readFile("two.txt"), c.changes ? "xyz xyz" : "abc abc");
    EXPECT_EQ(fs::exists(hostPath("two.bak")), c.changes);
    if (!c.changes) {
      EXPECT_NE(outcome.err.find("It holds 2 occurrences;"), std::string::npos) << outcome.err;
    }
  }
  // A file without a match fails too, unless none is expected.
  writeFile("none.txt", "nothing");
  EXPECT_EQ(run({"--expect", "1", "abc", "xyz", hostPath("none.txt")}).status, kExitTrouble);
  EXPECT_EQ(run({"--expect", "0", "abc", "xyz", hostPath("none.txt")}).status, kExitNoMatch);
}

// Exit 1 when the run had nothing to do, which a caller can tell from a
// change: a dry run over a rerun, a second restore, a read-only file
// without the text (searched before write access is asked for).
TEST_F(CommandLineJsonTest, ARunWithNothingToDoExitsOne) {
  writeFile("a.txt", "abc");
  ASSERT_EQ(run({"abc", "ABC", hostPath("a.txt")}).status, kExitChanged);
  auto outcome = run({"-n", "abc", "ABC", hostPath("a.txt")});
  EXPECT_EQ(outcome.status, kExitNoMatch);
  EXPECT_EQ(outcome.out,
            hostPath("a.txt") + ": found at 1\n" + hostPath("a.txt") + ": no change\n");
  ASSERT_EQ(run({"--restore", hostPath("a.txt")}).status, kExitChanged);
  EXPECT_EQ(run({"--restore", hostPath("a.txt")}).status, kExitNoMatch);
  EXPECT_EQ(run({"-n", "--restore", hostPath("a.txt")}).status, kExitNoMatch);
  writeFile("ro.txt", "nothing");
  writeFile("ro-abc.txt", "abc");
  chmod(hostPath("ro.txt").c_str(), 0444);
  chmod(hostPath("ro-abc.txt").c_str(), 0444);
  outcome = run({"abc", "xyz", hostPath("ro.txt")});
  EXPECT_EQ(outcome.status, kExitNoMatch) << outcome.err;
  EXPECT_EQ(outcome.out, hostPath("ro.txt") + ": no match\n");
  EXPECT_EQ(run({"abc", "xyz", hostPath("ro-abc.txt")}).status, kExitTrouble);
}

// With -v each file's found lines come with its own line, in the order
// of the names.
TEST_F(CommandLineJsonTest, VerboseLinesStayWithTheirFile) {
  writeFile("a.txt", "abc abc");
  writeFile("b.txt", "abc");
  const auto outcome = run({"-v", "abc", "xyz", hostPath("a.txt"), hostPath("b.txt")});
  const std::string a = hostPath("a.txt");
  const std::string b = hostPath("b.txt");
  EXPECT_EQ(outcome.out, a + ": found at 1\n" + a + ": found at 5\n" + a + ": 2 changes\n" + b +
                             ": found at 1\n" + b + ": 1 change\n");
}

}  // namespace
}  // namespace swaptex
