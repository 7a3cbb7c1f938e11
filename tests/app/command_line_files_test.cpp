// The command line on many files: options as getopt reads them, names from
// a list or a walk of a tree, the batches, the summary, -q and the preview,
// names shown in the locale's character set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "command_line_run.h"
#include "platform/disk/disk.h"
#include "platform/host_text.h"
#include "platform/signals.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"

namespace swaptex {
namespace {

using testing::DiskEvent;

namespace fs = std::filesystem;

// What one parse gave. ok, commandLine and error are kept together so that tests of accepted and
// of refused arguments can share one helper; error is worth reading only when ok is false.
struct Parsed {
  bool ok = false;
  CommandLine commandLine;
  std::string error;
};

// Asserts nothing itself, since half of its callers expect a refusal. The character set is fixed
// to UTF-8, so a parse does not hang on the locale the tests run in.
Parsed parse(const std::vector<std::string>& arguments) {
  Parsed parsed;
  parsed.ok = parseCommandLine(arguments, "UTF-8", parsed.commandLine, parsed.error);
  return parsed;
}

TEST(CommandLineOptionsTest, ReadAsGetoptReadsThem) {
  struct Case {
    std::vector<std::string> arguments;
    std::function<void(const CommandLine&)> check;
  };
  // Each check looks at the options its arguments set and, where a word could be misread, at those
  // that must stay unset. Long names are cut short on purpose: a start that fits one option only
  // is enough, as --rest for --restore.
  const std::vector<Case> cases = {
      {{"-nv", "a", "b", "f"},
       [](const CommandLine& c) {
         EXPECT_TRUE(c.dryRun);
         EXPECT_TRUE(c.verbose);
       }},
      {{"-rqn", "a", "b", "d"},
       [](const CommandLine& c) {
         EXPECT_TRUE(c.recursive);
         EXPECT_TRUE(c.quiet);
         EXPECT_TRUE(c.dryRun);
       }},
      {{"-V"}, [](const CommandLine& c) { EXPECT_TRUE(c.version); }},
      {{"--vers"}, [](const CommandLine& c) { EXPECT_TRUE(c.version); }},
      {{"-h"}, [](const CommandLine& c) { EXPECT_TRUE(c.help); }},
      {{"--rest", "f", "g"},
       [](const CommandLine& c) {
         EXPECT_TRUE(c.restore);
         EXPECT_EQ(c.files, (std::vector<std::string>{"f", "g"}));
       }},
      {{"--enc", "cp437", "a", "b", "f"},
       [](const CommandLine& c) { EXPECT_EQ(c.encoding, TextEncoding::Cp437); }},
      {{"--enc=cp437", "a", "b", "f"},
       [](const CommandLine& c) { EXPECT_EQ(c.encoding, TextEncoding::Cp437); }},
      {{"--ca", "Ab", "xy", "f"},
       [](const CommandLine& c) { EXPECT_EQ(c.folding, CaseFolding::None); }},
      // A value is taken whole, whatever it looks like.
      {{"--ex", "-qv", "--exclude=*.o", "--exclude", "--", "-r", "a", "b", "d"},
       [](const CommandLine& c) {
         // The "--" here is the value of the --exclude before it, so it does not end the options
         // and the -r after it still counts. In the same way -qv is a pattern, which quiet staying
         // false confirms.
         EXPECT_EQ(c.excludes, (std::vector<std::string>{"-qv", "*.o", "--"}));
         EXPECT_TRUE(c.recursive);
         EXPECT_FALSE(c.quiet);
         EXPECT_EQ(c.files, (std::vector<std::string>{"d"}));
       }},
      // Options may follow the operands; after "--" nothing is an option.
      {{"a", "b", "f", "-n", "--", "-qv", "--rest"},
       [](const CommandLine& c) {
         EXPECT_TRUE(c.dryRun);
         EXPECT_FALSE(c.quiet);
         EXPECT_FALSE(c.restore);
         // The first two operands, a and b, are the texts to find and to put in their place, so
         // the files start at the third. The second -qv and --rest come after "--" and end up as
         // file names.
         EXPECT_EQ(c.files, (std::vector<std::string>{"f", "-qv", "--rest"}));
       }},
      {{"--files0-from", "-", "a", "b"},
       [](const CommandLine& c) {
         EXPECT_EQ(c.namesFrom, "-");
         EXPECT_EQ(c.findText, "a");
         EXPECT_TRUE(c.files.empty());
       }},
      {{"--files0=list", "--restore"},
       [](const CommandLine& c) {
         EXPECT_EQ(c.namesFrom, "list");
         EXPECT_TRUE(c.restore);
       }},
      // --ex was --exclude's before --expect shared its start, and still is.
      {{"a", "b", "--ex", "x", "f"},
       [](const CommandLine& c) {
         EXPECT_EQ(c.excludes, std::vector<std::string>{"x"});
         EXPECT_EQ(c.files, std::vector<std::string>{"f"});
       }},
  };
  for (const Case& c : cases) {
    // The trace names only the first argument, which is enough to find most cases; those that
    // start with an operand share the trace "a".
    SCOPED_TRACE(c.arguments[0]);
    const Parsed parsed = parse(c.arguments);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    c.check(parsed.commandLine);
  }
}

TEST(CommandLineOptionsTest, UsageErrorsOfTheOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // The expected texts are parts of the messages, found anywhere in them, so wording around them
  // may change freely. The messages name the option in full when the argument was a unique start
  // of it: --dry=x is reported as --dry-run. An escape byte in an argument must come out as
  // visible text.
  const std::vector<Case> cases = {
      {{"--re", "a", "b", "f"},
       "option '--re' is ambiguous; possibilities: '--restore' '--recursive'"},
      {{"--e=x", "a", "b", "f"},
       "option '--e=x' is ambiguous; possibilities: '--escapes' '--encoding' '--exclude' "
       "'--expect'"},
      {{"--help=x"}, "option '--help' doesn't allow an argument"},
      {{"--dry=x", "a", "b", "f"}, "option '--dry-run' doesn't allow an argument"},
      {{"-qz", "a", "b", "f"}, "invalid option -- 'z'"},
      {{"a", "b", "f", "-:"}, "invalid option -- ':'"},
      {{"--bogus=\x1b[2J", "a", "b", "f"}, "unrecognized option '--bogus=\\e[2J'"},
      {{"--exclude"}, "option '--exclude' requires an argument"},
      {{"--pad"}, "option '--pad' requires an argument"},
      {{"--files0-from="}, "--files0-from needs the name of a FILE"},
      {{"--files0-from", "list", "a", "b", "f"},
       "extra operand 'f': FILE operands cannot be combined with --files0-from"},
      {{"--restore", "--files0-from", "list", "f"}, "extra operand 'f'"},
      {{"--files0-from", "list", "a"}, "REPLACE is missing"},
      {{"--files0-from", "list"}, "FIND and REPLACE are missing"},
      {{"-qv", "a", "b", "f"}, "do not go together"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.ok) << c.arguments[0];
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
  }
}

// getopt_long keeps its state between calls; each parse must start afresh,
// reading POSIXLY_CORRECT again.
TEST(CommandLineOptionsTest, EachParseReadsTheArgumentsAfresh) {
  const char* const was = std::getenv("POSIXLY_CORRECT");
  // The value is copied before the environment changes, because setenv and unsetenv may make the
  // pointer from getenv invalid. Afterwards the pointer is only compared with null, to know
  // whether there was a value at all.
  const std::string saved = was != nullptr ? was : "";
  const std::vector<std::string> arguments = {"-n", "abc", "xyz", "file", "-v"};
  setenv("POSIXLY_CORRECT", "1", 1);
  const Parsed posix = parse(arguments);
  unsetenv("POSIXLY_CORRECT");
  const Parsed usual = parse(arguments);
  // A parse that stopped inside a bundle leaves nothing of it behind.
  const Parsed stopped = parse({"-zv"});
  // A v left over from the bundle "-zv" would show here twice: verbose would be set, and -q with
  // -v is a usage error, so the parse would fail.
  const Parsed after = parse({"-q", "abc", "xyz", "file"});
  // Put back before the first ASSERT, which leaves the test at once when it fails and would
  // otherwise pass a changed environment on to later tests. If the variable was not set, the
  // unsetenv above has already restored that state.
  if (was != nullptr) setenv("POSIXLY_CORRECT", saved.c_str(), 1);

  // The options end at the first operand: a FILE may be named -v.
  ASSERT_TRUE(posix.ok) << posix.error;
  EXPECT_TRUE(posix.commandLine.dryRun);
  EXPECT_FALSE(posix.commandLine.verbose);
  EXPECT_EQ(posix.commandLine.files, (std::vector<std::string>{"file", "-v"}));
  ASSERT_TRUE(usual.ok) << usual.error;
  EXPECT_TRUE(usual.commandLine.verbose);
  EXPECT_EQ(usual.commandLine.files, (std::vector<std::string>{"file"}));
  EXPECT_FALSE(stopped.ok);
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_TRUE(after.commandLine.quiet);
  EXPECT_FALSE(after.commandLine.verbose);
}

// Runs whole command lines on files of the fixture's directory. A test writes files, calls run,
// and compares the exit status, the two output streams and the files left; treeOf gives a
// directory as one value, so a stray or missing file fails the comparison as surely as a wrong
// byte.
class CommandLineFilesTest : public testing::DiskFixture {
 protected:
  using Outcome = testing::CommandLineOutcome;

  // into: where stdout goes instead of a file read back (closed after);
  // input: what standard input holds for the run.
  Outcome run(const std::vector<std::string>& arguments, std::FILE* into = nullptr,
              const std::string* input = nullptr) {
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // nothing. After a failed parse the run still goes on with what the parse filled in.
    const Parsed parsed = parse(arguments);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    // Stays -1 while standard input is the test program's own; a descriptor here means there is
    // something to put back.
    int savedInput = -1;
    if (input != nullptr) {
      std::FILE* in = std::tmpfile();
      std::fwrite(input->data(), 1, input->size(), in);
      std::fflush(in);
      // The flush brings the bytes from the stream's buffer to the file. The rewind matters as
      // much: a duplicated descriptor shares its offset with the first, so without it the run
      // would start reading at the end and find nothing.
      std::rewind(in);
      savedInput = dup(STDIN_FILENO);
      dup2(fileno(in), STDIN_FILENO);
      // Closes only the stream's own descriptor. Descriptor 0 still refers to the temporary file,
      // which has no name and vanishes when the restore below replaces that descriptor.
      std::fclose(in);
    }
    const Outcome outcome = testing::runCaptured(parsed.commandLine, into);
    if (savedInput >= 0) {
      dup2(savedInput, STDIN_FILENO);
      close(savedInput);
    }
    return outcome;
  }

  // Every entry under a directory with its bytes (a link as its target, a
  // directory as <dir>), but for the logs, which name the file's own path.
  std::map<std::string, std::string> treeOf(const std::string& relative) const {
    std::map<std::string, std::string> found;
    const fs::path top = hostPath(relative);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      const std::string name = entry.path().lexically_relative(top).string();
      // Links are asked for first, since is_directory and is_regular_file follow a link and would
      // report what it leads to. The iterator does not enter linked directories, so nothing is
      // listed twice.
      if (entry.is_symlink()) {
        found[name] = "-> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_directory()) {
        found[name] = "<dir>";
      } else if (!entry.is_regular_file()) {
        found[name] = "<special>";
      } else {
        // The test for logs is by the lower-case extension, so a file such as B.LOG is still
        // compared byte by byte.
        found[name] = name.ends_with(".log") ? "<log>" : readFile(relative + "/" + name);
      }
    }
    return found;
  }
};

TEST_F(CommandLineFilesTest, ARecursiveRunChangesExactlyTheFilesOfTheTreeInNameOrder) {
  for (const std::string name :
       {"Z.txt", "_a.txt", "a.txt", "sub/c.txt", "sub/deeper/e.txt", "sub/f.txt"}) {
    writeFile("top/" + name, "abc");
  }
  // Left alone: backups and logs, records and temporary files, excluded
  // names, hidden ones, what a link inside leads to, a pipe.
  for (const std::string name : {"old.bak", "B.LOG", ".swaptex-unfinished-test", ".swaptex-x.tmp",
                                 "skip.o", "excluded dir/d.txt", ".hidden", ".dir/g.txt"}) {
    writeFile("top/" + name, "abc");
  }
  writeFile("outside.txt", "abc");
  fs::create_symlink("../outside.txt", hostPath("top/link.txt"));
  fs::create_symlink("sub", hostPath("top/dirlink"));
  ASSERT_EQ(mkfifo(hostPath("top/fifo").c_str(), 0600), 0);
  // Taken after everything is in place, so that the expected tree can be built from it by adding
  // only what the run may change.
  const auto before = treeOf("top");

  const std::string top = hostPath("top");
  const Outcome outcome = run({"-r", "--exclude", "*.o", "--exclude=excluded*", "abc", "xyz", top});
  EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
  // Names sort by their bytes: Z (0x5A), _ (0x5F), a (0x61). A directory takes its turn among the
  // names beside it, which puts sub/deeper/e.txt between sub/c.txt and sub/f.txt.
  EXPECT_EQ(outcome.out, top + "/Z.txt: 1 change\n" + top + "/_a.txt: 1 change\n" + top +
                             "/a.txt: 1 change\n" + top + "/sub/c.txt: 1 change\n" + top +
                             "/sub/deeper/e.txt: 1 change\n" + top + "/sub/f.txt: 1 change\n");
  // Of all that is left alone, only the pipe gets a message. It counts neither as a file nor as a
  // failure, so the summary says 6 files and the status stays that of a run that changed
  // something.
  EXPECT_EQ(outcome.err, "swaptex: " + top +
                             "/fifo: not a regular file; left alone\n"
                             "6 files: 6 changed (6 occurrences), 0 without a match, 0 failed\n");
  // Each changed file has its backup and log; nothing else differs.
  auto expected = before;
  for (const std::string name :
       {"Z.txt", "_a.txt", "a.txt", "sub/c.txt", "sub/deeper/e.txt", "sub/f.txt"}) {
    expected[name] = "xyz";
    // Backup and log take the place of the extension: sub/c.txt gives sub/c, then sub/c.bak and
    // sub/c.log.
    const std::string stem = name.ends_with(".txt") ? name.substr(0, name.size() - 4) : name;
    expected[stem + ".bak"] = "abc";
    expected[stem + ".log"] = "<log>";
  }
  EXPECT_EQ(treeOf("top"), expected);
  EXPECT_EQ(readFile("outside.txt"), "abc");

  // A rerun takes the same files (none of the new backups and logs), and
  // so does a link to the tree named on the command line.
  fs::create_symlink("top", hostPath("toplink"));
  // The texts are swapped, because the files now hold "xyz". Links found inside the tree were
  // passed over above, but one given as an operand is followed, and the lines show the name as it
  // was given, not the directory behind it.
  const Outcome again =
      run({"-r", "-q", "--ex", "*.o", "--ex", "excluded*", "xyz", "abc", hostPath("toplink")});
  EXPECT_EQ(again.status, kExitChanged) << again.err;
  EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'), 6) << again.out;
  EXPECT_TRUE(again.out.starts_with(hostPath("toplink") + "/Z.txt: 1 change\n")) << again.out;
}

TEST_F(CommandLineFilesTest, NamesReadOrWalkedChangeWhatNamingEachFileChanges) {
  // Listed in the order of a walk. The named and listed runs follow this order, so their output
  // can only equal the walked one if it is sorted this way.
  const std::vector<std::string> files = {"a.txt", "new\nline.txt", "sub/b.txt", "sub/c.txt",
                                          "z dir/x.txt"};
  // One way to give the files to the program. The tree's name is also the label of the case, and
  // each way works on its own fresh directory, so no run sees the backups of another.
  struct Way {
    std::string tree;
    std::function<Outcome(const std::string& top)> run;
  };
  const auto listOf = [&](const std::string& top) {
    std::string list;
    // The NUL is appended as a character. As a string literal "\0" it would count as empty, and
    // the names would run together.
    for (const std::string& name : files) list += top + "/" + name + '\0';
    return list;
  };
  const std::vector<Way> ways = {
      {"named",
       [&](const std::string& top) {
         std::vector<std::string> arguments = {"abc", "xyz"};
         for (const std::string& name : files) arguments.push_back(top + "/" + name);
         return run(arguments);
       }},
      {"walked",
       [&](const std::string& top) {
         return run({"--recursive", "abc", "xyz", top});
       }},
      {"listed",
       [&](const std::string& top) {
         // The list lies beside the tree and not in it, so it does not appear in the comparison of
         // the trees.
         writeFile("list", listOf(top));
         return run({"--files0-from", hostPath("list"), "abc", "xyz"});
       }},
      {"stdin",
       [&](const std::string& top) {
         const std::string list = listOf(top);
         return run({"--files0-from=-", "abc", "xyz"}, nullptr, &list);
       }},
  };
  Outcome first;
  std::map<std::string, std::string> firstTree;
  // The "named" way has to come first: it fills first and firstTree, with which the others are
  // compared.
  for (const Way& way : ways) {
    SCOPED_TRACE(way.tree);
    writeFile(way.tree + "/a.txt", "abc abc");
    writeFile(way.tree + "/new\nline.txt", "ABC");
    writeFile(way.tree + "/sub/b.txt", "abc");
    writeFile(way.tree + "/sub/c.txt", "none");
    writeFile(way.tree + "/z dir/x.txt", "abc");
    const std::string top = hostPath(way.tree);
    Outcome outcome = way.run(top);
    // The same but for the tree's name.
    for (std::string* text : {&outcome.out, &outcome.err}) {
      // Ends because "TOP" does not contain the path it replaces, so each round leaves one fewer
      // to find.
      for (std::size_t at; (at = text->find(top)) != std::string::npos;) {
        text->replace(at, top.size(), "TOP");
      }
    }
    EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
    const auto tree = treeOf(way.tree);
    if (way.tree == "named") {
      first = outcome;
      firstTree = tree;
      EXPECT_EQ(outcome.out,
                "TOP/a.txt: 2 changes\nTOP/new\\x0aline.txt: 1 change\n"
                "TOP/sub/b.txt: 1 change\nTOP/sub/c.txt: no match\n"
                "TOP/z dir/x.txt: 1 change\n");
      // Two occurrences in a.txt and one in each of three others make 5 in 4 files. The upper-case
      // "ABC" is among them, as case is ignored unless an option says otherwise.
      EXPECT_EQ(outcome.err, "5 files: 4 changed (5 occurrences), 1 without a match, 0 failed\n");
      continue;
    }
    EXPECT_EQ(outcome.out, first.out);
    EXPECT_EQ(outcome.err, first.err);
    EXPECT_EQ(tree, firstTree);
  }
}

TEST_F(CommandLineFilesTest, AnEmptyNameInTheListIsAnErrorOfItsOwn) {
  writeFile("a.txt", "abc");
  writeFile("b.txt", "abc");
  // The last name needs no NUL after it.
  writeFile("list", hostPath("a.txt") + '\0' + '\0' + hostPath("b.txt"));
  const Outcome outcome = run({"--files0-from", hostPath("list"), "abc", "xyz"});
  // One bad name makes the whole run end in trouble, though the names on both sides of it are
  // still changed. The message gives the entry's place in the list, 2, and the entry counts as a
  // failed file.
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.out, hostPath("a.txt") + ": 1 change\n" + hostPath("b.txt") + ": 1 change\n");
  EXPECT_EQ(outcome.err, "swaptex: " + hostPath("list") +
                             ":2: an empty file name\n"
                             "3 files: 2 changed (2 occurrences), 0 without a match, 1 failed\n");
  EXPECT_EQ(readFile("b.txt"), "xyz");
  // A list that cannot be read changes nothing.
  const Outcome missing = run({"--files0-from", hostPath("missing"), "xyz", "abc"});
  EXPECT_EQ(missing.status, kExitTrouble);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "swaptex: cannot read the names in " + hostPath("missing") +
                             ": No such file or directory\n");
  // That run would have turned "xyz" back into "abc", so a file still holding "xyz" shows that
  // nothing ran.
  EXPECT_EQ(readFile("a.txt"), "xyz");
}

TEST_F(CommandLineFilesTest, ADirectoryWithoutRecursionIsRefused) {
  writeFile("top/a.txt", "abc");
  writeFile("b.txt", "abc");
  const Outcome outcome = run({"abc", "xyz", hostPath("top"), hostPath("b.txt")});
  // The directory counts as one failed file and decides the status, but does not keep the next
  // operand from being changed.
  EXPECT_EQ(outcome.status, kExitTrouble);
  EXPECT_EQ(outcome.out, hostPath("b.txt") + ": 1 change\n");
  EXPECT_EQ(outcome.err, "swaptex: " + hostPath("top") +
                             ": a directory; -r changes the files under it\n"
                             "2 files: 1 changed (1 occurrence), 0 without a match, 1 failed\n");
  EXPECT_EQ(readFile("top/a.txt"), "abc");
}

TEST_F(CommandLineFilesTest, QuietSaysNothingOfFilesWithoutAMatch) {
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const std::string a = hostPath("a.txt");
  const std::string b = hostPath("b.txt");
  const std::string c = hostPath("c.txt");
  const std::string d = hostPath("d.txt");
  // a changes, b has no match, c holds the replacement already (which a
  // dry run tells as the run would: no change), d is a.
  const std::vector<Case> cases = {
      {{"--dry-run", "-q"}, a + ": 1 match, nothing written\n"},
      {{"-q"}, a + ": 1 change\n"},
      {{"-q"}, ""},
  };
  writeFile("a.txt", "abc");
  writeFile("b.txt", "none");
  writeFile("c.txt", "ABC");
  fs::create_symlink(a, d);
  for (const Case& c2 : cases) {
    std::vector<std::string> arguments = c2.options;
    arguments.insert(arguments.end(), {"abc", "ABC", a, b, c, d});
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.out, c2.out);
    // With -q the summary goes too, although four names were given.
    EXPECT_EQ(outcome.err, "");
  }
  // Without -q every file has its line.
  const Outcome loud = run({"abc", "ABC", a, b, c, d});
  EXPECT_EQ(loud.out, a + ": no change\n" + b + ": no match\n" + c + ": no change\n" + d +
                          ": the same file as " + a + "; left as that run left it\n");
  // Four names but 3 files, since d leads to a and is not counted again. Files that already hold
  // the replacement are counted with those without a match.
  EXPECT_EQ(loud.err, "3 files: 0 changed (0 occurrences), 3 without a match, 0 failed\n");
}

TEST_F(CommandLineFilesTest, TheSummaryCountsWhatHappened) {
  writeFile("x.txt", "abc abc");
  writeFile("y.txt", "none");
  const std::string x = hostPath("x.txt");
  const std::string y = hostPath("y.txt");
  const std::string missing = hostPath("missing.txt");
  struct Case {
    std::vector<std::string> arguments;
    std::string summary;  // "" for none
  };
  // The order matters, as each case starts from what the one before left. The third turns x.txt
  // back to "abc abc" so that the fourth can change it again, and the backup of the fourth is what
  // the last would restore. A single name gives no summary; the same name twice gives one, for 1
  // file.
  const std::vector<Case> cases = {
      {{"--dry-run", "abc", "xyz", x, y, missing},
       "3 files: 1 with a match (2 occurrences), 1 without a match, 1 failed; nothing written\n"},
      {{"abc", "xyz", x, y, missing},
       "3 files: 1 changed (2 occurrences), 1 without a match, 1 failed\n"},
      {{"xyz", "abc", x}, ""},
      {{"abc", "xyz", x, x}, "1 file: 1 changed (2 occurrences), 0 without a match, 0 failed\n"},
      {{"--restore", "--dry-run", x, x},
       "1 file: 1 to restore, 0 already holding their backup, "
       "0 failed; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const Outcome outcome = run(c.arguments);
    // Finds the start of the last line by looking for a newline before the final one. With a
    // single line there is none, and the whole text is taken. The subtraction wraps round for
    // empty output, which is harmless: the search then finds nothing and the next statement
    // handles that case.
    const std::size_t last = outcome.err.rfind('\n', outcome.err.size() - 2);
    const std::string summary =
        outcome.err.empty() ? "" : outcome.err.substr(last == std::string::npos ? 0 : last + 1);
    // A last line that begins with the program's name is a message about a file, so it counts as
    // no summary.
    EXPECT_EQ(summary.starts_with("swaptex: ") ? "" : summary, c.summary) << outcome.err;
  }
  // Restored and already restored, and numbers grouped in thousands.
  writeFile("z.txt", "abc");
  ASSERT_EQ(run({"abc", "xyz", hostPath("z.txt")}).status, kExitChanged);
  ASSERT_EQ(run({"--restore", x}).status, kExitChanged);
  // x.txt was restored just above and already equals its backup, while z.txt still holds its
  // change: one of each.
  EXPECT_EQ(run({"--restore", x, hostPath("z.txt")}).err,
            "2 files: 1 restored, 1 already holding its backup, 0 failed\n");
  std::vector<std::string> arguments = {"--dry-run", "abc", "xyz"};
  for (int i = 0; i < 1000; ++i) {
    writeFile("many/" + std::to_string(i), "abc");
    arguments.push_back(hostPath("many/" + std::to_string(i)));
  }
  EXPECT_EQ(run(arguments).err,
            "1,000 files: 1,000 with a match (1,000 occurrences), 0 without a "
            "match, 0 failed; nothing written\n");
}

TEST_F(CommandLineFilesTest, ADryRunPreviewShowsEachOccurrenceInItsLine) {
  const std::string text =
      "hello at the start\n"
      "second line\n"
      "the hello world\n" +
      std::string(40, 'x') + "HELLO" + std::string(40, 'y') +
      "\n"
      "\x01\x02hello\xff\n"
      "crlf hello\r\n"
      "end hello";
  writeFile("p.txt", text);
  const std::string name = hostPath("p.txt");
  const Outcome outcome = run({"-nv", "hello", "howdy", name});
  EXPECT_EQ(outcome.status, kExitChanged);
  EXPECT_EQ(outcome.out, name + ":1: found at 1: hello at the start\n" + name +
                             ":3: found at 36: the hello world\n" + name + ":4: found at 88: ..." +
                             std::string(24, 'x') + "HELLO" + std::string(24, 'y') + "...\n" +
                             name + ":5: found at 136: \\x01\\x02hello\\xff\n" + name +
                             ":6: found at 148: crlf hello\n" + name +
                             ":7: found at 159: end hello\n" + name +
                             ": 6 matches, nothing written\n");
  EXPECT_EQ(readFile("p.txt"), text);
  // A change with -v lists the positions only.
  const Outcome change = run({"-v", "hello", "howdy", name});
  EXPECT_TRUE(change.out.starts_with(name + ": found at 1\n" + name + ": found at 36\n"))
      << change.out;
}

// In a Latin-1 locale the file's name, its preview and the engine's
// message show é as its byte, which the terminal shows; a C1 byte stays
// escaped.
TEST_F(CommandLineFilesTest, NamesAndPreviewsShowTheLocalesCharacters) {
  writeFile("caf\xe9.txt", "un caf\xe9 hello\x9b");
  writeFile("caf\xe9.bak", "hello");
  const std::string name = hostPath("caf\xe9.txt");
  const std::string backup = hostPath("caf\xe9.bak");
  // This setting outlasts a run, so it covers both runs below and has to be set back to UTF-8 for
  // the tests that follow.
  setVisibleTextCharset("ISO-8859-1");
  const Outcome preview = run({"-nv", "hello", "howdy", name});
  const Outcome refused = run({"hello", "howdy", backup});
  setVisibleTextCharset("UTF-8");
  // The character é is one byte here, so "un café " takes 8 bytes and the match is at 9.
  EXPECT_EQ(preview.out, name + ":1: found at 9: un caf\xe9 hello\\x9b\n" + name +
                             ": 1 match, nothing written\n");
  EXPECT_EQ(refused.err, "swaptex: " + backup + ": A .BAK file cannot be changed: " + backup +
                             ": It would be its own backup.\n");
}

TEST_F(CommandLineFilesTest, ManyFilesChangeInBatchesOfBoundedCountAndSize) {
  // The backups made before the first file changes are those of its batch.
  const auto backupsBeforeTheFirstChange = [&](const std::vector<std::string>& names) {
    std::vector<std::string> arguments = {"abc", "xyz"};
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(hostPath(name));
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    int backups = 0;
    bool changing = false;
    // Counts the names ending in .bak that appear, by rename or link, until the first write to one
    // of the files themselves. Later batches make backups too, but by then changing is set and
    // they are ignored.
    testing::diskHooks().observer = [&](const DiskEvent& event) {
      if (changing) return;
      if (event.kind == DiskEvent::Kind::Write &&
          std::find(paths.begin(), paths.end(), event.path) != paths.end()) {
        changing = true;
      } else if ((event.kind == DiskEvent::Kind::Rename || event.kind == DiskEvent::Kind::Link) &&
                 event.path.ends_with(".bak")) {
        ++backups;
      }
    };
    const Outcome outcome = run(arguments);
    // The observer refers to variables of this call, so it must be gone before the call returns.
    testing::diskHooks().observer = nullptr;
    EXPECT_EQ(outcome.status, kExitChanged) << outcome.err;
    std::string expected;
    for (const std::string& path : paths) expected += path + ": 1 change\n";
    EXPECT_EQ(outcome.out, expected);
    return backups;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 70; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    writeFile(names.back(), "abc");
  }
  // 70 files are more than one batch takes, so the count shows the limit of 64 and not just the
  // number of files. The output checked above still lists all 70 in order, across both batches.
  EXPECT_EQ(backupsBeforeTheFirstChange(names), 64);
  // 40 MiB and 40 MiB are more than a batch holds.
  const std::string big = "abc" + std::string((std::size_t{40} << 20) - 3, '.');
  writeFile("big1.txt", big);
  writeFile("big2.txt", big);
  // A common batch would have made both backups first and given 2. With 1, the first file was
  // being written before the second had its backup.
  EXPECT_EQ(backupsBeforeTheFirstChange({"big1.txt", "big2.txt"}), 1);
}

TEST_F(CommandLineFilesTest, ASignalInABatchEndsTheRunAfterTheLinesOfTheFilesBeforeIt) {
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt"};
  std::vector<std::string> arguments = {"abc", "xyz"};
  for (const std::string& name : names) {
    writeFile(name, "abc");
    arguments.push_back(hostPath(name));
  }
  // The run below happens in a child process, whose variables are lost with it. Its output
  // therefore goes to a file, and the test reads that and the changed files afterwards.
  const std::string outPath = hostPath("out");
  EXPECT_EXIT(
      {
        // The signal comes while c.txt is being made ready, in the batch.
        testing::diskHooks().observer = [&](const DiskEvent& event) {
          if (event.kind == DiskEvent::Kind::Lock && event.path == hostPath("c.txt")) {
            std::raise(SIGTERM);
          }
        };
        run(arguments, std::fopen(outPath.c_str(), "w"));
      },
      ::testing::KilledBySignal(SIGTERM), "signal");
  // The files before the one it stopped changed and have their lines; it
  // and the files after it are as they were.
  std::string changedLines;
  std::size_t changed = 0;
  // Counts the changed files from the front and builds the lines they should have. The loop stops
  // at the first file that is not changed, and the check below it makes sure no later one was.
  while (changed < names.size() && readFile(names[changed]) == "xyz") {
    changedLines += hostPath(names[changed++]) + ": 1 change\n";
  }
  // a.txt and b.txt must have been finished, though the signal came before their batch was all
  // ready; at least d.txt must be untouched.
  EXPECT_GE(changed, 2u);
  EXPECT_LT(changed, names.size());
  for (std::size_t at = changed; at < names.size(); ++at) EXPECT_EQ(readFile(names[at]), "abc");
  // Equality works both ways: no changed file lacks its line, and no line speaks of a file that
  // was not changed.
  EXPECT_EQ(readFile("out"), changedLines);
}

}  // namespace
}  // namespace swaptex
