// The ignore rules of git work trees, for the walk of -r, read through
// libgit2: .gitignore at every level, .git/info/exclude, core.excludesFile.
// In: a walked directory's real path. Out: the rules of the work tree it
// lies in, or of one whose top it is, and whether they ignore an entry by
// its real path. Outside a work tree, in a bare repository, in a broken
// one, or wherever libgit2 fails, there are no rules: nothing is ignored,
// and nothing fails.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_git_rules.h is private to app"
#endif

#include <string>

struct git_repository;

namespace swaptex {

// libgit2 for the names of one run: started by the first look for a work
// tree, shut down when this ends (after the rules taken from it).
struct GitLibrary {
  GitLibrary() = default;
  GitLibrary(const GitLibrary&) = delete;
  GitLibrary& operator=(const GitLibrary&) = delete;
  ~GitLibrary();

  bool started = false;
  bool usable = false;
  int ownerValidation = 1;  // libgit2's own setting, put back at the end
};

// The rules of one work tree; none while repository is null.
struct GitRules {
  GitRules() = default;
  GitRules(const GitRules&) = delete;
  GitRules& operator=(const GitRules&) = delete;
  GitRules(GitRules&& other) noexcept;
  GitRules& operator=(GitRules&& other) noexcept;
  ~GitRules();

  git_repository* repository = nullptr;
  std::string workTree;  // its real path, with a '/' at the end
};

// The rules of the work tree that holds a walk's top directory, found from
// it upwards. The top itself is taken even where the rules ignore it (or a
// directory above it): only the rules of the entries under it count.
GitRules gitRulesAround(GitLibrary& library, const std::string& hostDirectory);

// The rules of the work tree whose top a directory met in a walk is (it
// holds a .git): none where it is no work tree of its own.
GitRules gitRulesOfTop(GitLibrary& library, const std::string& hostDirectory);

// Whether the rules ignore the entry at a real path under their work tree.
bool ignoredByGit(const GitRules& rules, const std::string& hostPath, bool directory);

}  // namespace swaptex
