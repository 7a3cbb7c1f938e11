// The walk of -r in a git work tree: the version-control directories, the
// ignore rules and the hidden entries it leaves out, --hidden and
// --no-ignore, the names given explicitly, and --exclude on those names.
#include <git2.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "command_line_run.h"
#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

// An environment variable set for a test and put back after it.
struct SavedVariable {
  std::string name;
  std::optional<std::string> value;
};

class CommandLineWalkTest : public testing::DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    // The user's own git configuration and global ignores stay out of it
    // (the system's too, for the git command).
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_NOSYSTEM"}) {
      const char* value = std::getenv(name);
      saved.push_back({name, value == nullptr ? std::nullopt : std::optional<std::string>(value)});
    }
    makeDir("home");
    setenv("HOME", hostPath("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", hostPath("home").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    savedDirectory = fs::current_path();
  }

  void TearDown() override {
    fs::current_path(savedDirectory);
    for (const SavedVariable& variable : saved) {
      if (variable.value) {
        setenv(variable.name.c_str(), variable.value->c_str(), 1);
      } else {
        unsetenv(variable.name.c_str());
      }
    }
    DiskFixture::TearDown();
  }

  // A git repository at dir (relative) with a commit of the files named,
  // core.excludesFile set to excludes (absolute), by the git command where
  // there is one, else by libgit2.
  void makeRepository(const std::string& dir, const std::vector<std::string>& committed,
                      const std::string& excludes, bool bare = false) const {
    const std::string path = hostPath(dir);
    if (std::system("command -v git >/dev/null 2>&1") == 0) {
      std::string command = "cd '" + path + "' && git init -q" + (bare ? " --bare" : "") +
                            " && git config core.excludesFile '" + excludes + "'";
      if (!committed.empty()) {
        command += " && git add";
        for (const std::string& name : committed) command += " '" + name + "'";
        command += " && git -c user.name=t -c user.email=t@example.org commit -q -m hello";
      }
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      return;
    }
    git_libgit2_init();
    git_repository* repository = nullptr;
    ASSERT_EQ(git_repository_init(&repository, path.c_str(), bare ? 1 : 0), 0);
    git_config* config = nullptr;
    ASSERT_EQ(git_repository_config(&config, repository), 0);
    ASSERT_EQ(git_config_set_string(config, "core.excludesFile", excludes.c_str()), 0);
    git_config_free(config);
    if (!committed.empty()) {
      git_index* index = nullptr;
      ASSERT_EQ(git_repository_index(&index, repository), 0);
      for (const std::string& name : committed) {
        ASSERT_EQ(git_index_add_bypath(index, name.c_str()), 0) << name;
      }
      ASSERT_EQ(git_index_write(index), 0);
      git_oid treeId, commitId;
      ASSERT_EQ(git_index_write_tree(&treeId, index), 0);
      git_tree* tree = nullptr;
      ASSERT_EQ(git_tree_lookup(&tree, repository, &treeId), 0);
      git_signature* signature = nullptr;
      ASSERT_EQ(git_signature_now(&signature, "t", "t@example.org"), 0);
      ASSERT_EQ(git_commit_create_v(&commitId, repository, "HEAD", signature, signature, nullptr,
                                    "hello\n", tree, 0),
                0);
      git_signature_free(signature);
      git_tree_free(tree);
      git_index_free(index);
    }
    git_repository_free(repository);
    git_libgit2_shutdown();
  }

  testing::CommandLineOutcome run(const std::vector<std::string>& arguments) {
    return testing::runArguments(arguments);
  }

  // Every entry under a directory with its bytes (a directory as <dir>).
  std::map<std::string, std::string> treeOf(const std::string& relative) const {
    std::map<std::string, std::string> found;
    const fs::path top = hostPath(relative);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      const std::string name = entry.path().lexically_relative(top).string();
      found[name] = entry.is_directory() ? "<dir>" : readFile(relative + "/" + name);
    }
    return found;
  }

  // The names whose entries differ, each with what it holds in the second.
  static std::string differences(const std::map<std::string, std::string>& expected,
                                 const std::map<std::string, std::string>& found) {
    std::string said;
    for (const auto& [name, bytes] : expected) {
      const auto there = found.find(name);
      if (there == found.end()) {
        said += name + ": gone\n";
      } else if (there->second != bytes) {
        said += name + ": " + there->second.substr(0, 40) + "\n";
      }
    }
    for (const auto& [name, bytes] : found) {
      if (!expected.contains(name)) said += name + ": new\n";
    }
    return said;
  }

  std::vector<SavedVariable> saved;
  fs::path savedDirectory;
};

// Each file of the trees holds "hello" once, so that any file the walk
// takes changes, and shows in what the run prints; so do .git's index (the
// name hello.txt), its logs and COMMIT_EDITMSG (the commit's message).
TEST_F(CommandLineWalkTest, InAWorkTreeTheWalkTakesTheVisibleFilesGitDoesNotIgnore) {
  struct Case {
    std::string where;  // the run's current directory, under the case's own
    std::vector<std::string> arguments;
    std::vector<std::string> changed;  // as the run names them, in order
  };
  const auto under = [](const std::string& prefix, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) out.push_back(prefix + name);
    return out;
  };
  const std::vector<Case> cases = {
      // Started outside any repository, the walk takes the rules of the one
      // it enters.
      {"top",
       {"-r", "hello", "HOWDY", "."},
       under("./", {"plain.gen", "repo/hello.txt", "repo/linked/c.txt", "repo/sub/b.txt",
                    "repo/sub/keep.gen", "repo/sub/secret.txt"})},
      {"top/repo",
       {"-r", "hello", "HOWDY", "."},
       under("./", {"hello.txt", "linked/c.txt", "sub/b.txt", "sub/keep.gen", "sub/secret.txt"})},
      // Found from a directory below the work tree's top.
      {"top/repo",
       {"-r", "hello", "HOWDY", "sub"},
       {"sub/b.txt", "sub/keep.gen", "sub/secret.txt"}},
      {"top/repo",
       {"-r", "--hidden", "hello", "HOWDY", "."},
       under("./", {".gitignore", ".hidden.txt", "hello.txt", "linked/c.txt", "sub/.gitignore",
                    "sub/b.txt", "sub/keep.gen", "sub/secret.txt"})},
      {"top/repo",
       {"-r", "--no-ignore", "hello", "HOWDY", "."},
       under("./", {"build/out.txt", "build/skip.gen", "excluded.txt", "global.txt", "hello.txt",
                    "linked/c.txt", "notes.gen", "secret.txt", "sub/b.txt", "sub/keep.gen",
                    "sub/local.txt", "sub/secret.txt"})},
      {"top/repo",
       {"-r", "--hidden", "--no-ignore", "hello", "HOWDY", "."},
       under("./",
             {".gitignore", ".hidden.txt", "build/out.txt", "build/skip.gen", "excluded.txt",
              "global.txt", "hello.txt", "linked/c.txt", "notes.gen", "secret.txt",
              "sub/.gitignore", "sub/b.txt", "sub/keep.gen", "sub/local.txt", "sub/secret.txt"})},
      // Named, a file is taken whatever the walk would say of it.
      {"top/repo",
       {"hello", "HOWDY", "notes.gen", ".hidden.txt", ".hg/store.txt", "build/out.txt"},
       {"notes.gen", ".hidden.txt", ".hg/store.txt", "build/out.txt"}},
      // An ignored directory named is walked, by the rules within it.
      {"top/repo", {"-r", "hello", "HOWDY", "build"}, {"build/out.txt"}},
      // --exclude leaves out names given too, but "." has no name to match.
      {"top/repo",
       {"--exclude", "*.txt", "hello", "HOWDY", "hello.txt", "notes.gen", "sub/b.txt"},
       {"notes.gen"}},
      {"top/repo",
       {"-r", "--exclude", "sub", "--exclude=.*", "--exclude", "*.gen", "hello", "HOWDY", ".",
        "sub", "notes.gen"},
       {"./hello.txt", "./linked/c.txt"}},
      {"top/repo",
       {"--files0-from", "../../list", "--exclude", "b.*", "hello", "HOWDY"},
       {"hello.txt"}},
      // A bare repository has no work tree, nor rules.
      {"",
       {"-r", "hello", "HOWDY", "bare.git/info"},
       {"bare.git/info/exclude", "bare.git/info/notes.txt"}},
  };
  int number = 0;
  for (const Case& c : cases) {
    std::string shown = c.where + ":";
    for (const std::string& argument : c.arguments) shown += " " + argument;
    SCOPED_TRACE(shown);
    const std::string dir = "case" + std::to_string(++number);
    const std::string repo = dir + "/top/repo";
    writeFile(dir + "/top/plain.gen", "hello");
    writeFile(repo + "/.gitignore", "# hello\n*.gen\nbuild/\n/secret.txt\n");
    // A level down, a rule of its own, and one that takes back what the
    // level above ignores.
    writeFile(repo + "/sub/.gitignore", "# hello\nlocal.txt\n!k*.gen\n");
    for (const std::string name :
         {"hello.txt", "notes.gen", "secret.txt", "excluded.txt", "global.txt", ".hidden.txt",
          ".hg/store.txt", "build/out.txt", "build/skip.gen", "sub/b.txt", "sub/keep.gen",
          "sub/local.txt", "sub/secret.txt", "linked/c.txt"}) {
      writeFile(repo + "/" + name, "hello");
    }
    // A gitlink to no repository: a broken one, which the walk gets past.
    writeFile(repo + "/linked/.git", "gitdir: hello-missing\n");
    writeFile(dir + "/global-ignore", "global.txt\n");
    writeFile(dir + "/list", std::string("hello.txt") + '\0' + "sub/b.txt" + '\0');
    makeRepository(repo, {"hello.txt", ".gitignore"}, hostPath(dir + "/global-ignore"));
    const std::string exclude = repo + "/.git/info/exclude";
    writeFile(exclude, readFile(exclude) + "excluded.txt\n");
    makeDir(dir + "/bare.git");
    makeRepository(dir + "/bare.git", {}, hostPath(dir + "/global-ignore"), true);
    writeFile(dir + "/bare.git/info/exclude", "# hello\n*.txt\n");
    writeFile(dir + "/bare.git/info/notes.txt", "hello");
    ASSERT_TRUE(fs::exists(hostPath(repo + "/.git/index")));
    const auto before = treeOf(dir);

    fs::current_path(hostPath(dir + "/" + c.where));
    std::vector<std::string> arguments = {"-q", "--backup-dir", hostPath("backups")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    makeDir("backups");
    const testing::CommandLineOutcome outcome = run(arguments);

    std::string out;
    auto expected = before;
    for (const std::string& name : c.changed) {
      out += name + ": 1 change\n";
      const std::string key = (fs::path(c.where) / name).lexically_normal().string();
      ASSERT_TRUE(expected.contains(key)) << key;
      std::string& bytes = expected[key];
      bytes.replace(bytes.find("hello"), 5, "HOWDY");
    }
    EXPECT_EQ(outcome.out, out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, kExitChanged);
    // Every entry else, .git's first of all, is byte for byte as it was.
    EXPECT_EQ(differences(expected, treeOf(dir)), "");
    fs::current_path(savedDirectory);
    fs::remove_all(hostPath("backups"));
  }
}

// Reading the rules runs nothing of the repository's, so that the check git
// makes of its owner is not needed: as root in another user's work tree,
// the walk still leaves out what it ignores.
TEST_F(CommandLineWalkTest, TheRulesOfARepositoryAnotherUserOwnsStillCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to give files to another user";
  writeFile("repo/.gitignore", "*.gen\n");
  writeFile("repo/x.gen", "hello");
  writeFile("repo/y.txt", "hello");
  makeRepository("repo", {}, hostPath("none"));
  constexpr uid_t kOther = 65534;
  ASSERT_EQ(lchown(hostPath("repo").c_str(), kOther, kOther), 0);
  for (const auto& entry : fs::recursive_directory_iterator(hostPath("repo"))) {
    ASSERT_EQ(lchown(entry.path().c_str(), kOther, kOther), 0);
  }
  const testing::CommandLineOutcome outcome = run({"-q", "-r", "hello", "HOWDY", hostPath("repo")});
  EXPECT_EQ(outcome.out, hostPath("repo") + "/y.txt: 1 change\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(readFile("repo/x.gen"), "hello");
}

}  // namespace
}  // namespace swaptex
