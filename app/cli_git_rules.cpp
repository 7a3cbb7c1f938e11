#include "app/cli_git_rules.h"

#include <git2.h>

#include <utility>

namespace swaptex {

namespace {

// libgit2 started for this run, or false where it cannot be.
bool startedLibrary(GitLibrary& library) {
  if (library.started) return library.usable;
  library.started = true;
  if (git_libgit2_init() < 0) return false;
  library.usable = true;
  // The check that a repository is the user's guards against the programs
  // its configuration would run; reading its ignore rules runs none, and
  // without them a walk as root would change the ignored files of every
  // repository another user owns.
  if (git_libgit2_opts(GIT_OPT_GET_OWNER_VALIDATION, &library.ownerValidation) == 0) {
    git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
  }
  return true;
}

// The rules of the repository opened at a directory, searching upwards
// from it unless flags say otherwise: none in a bare one or where libgit2
// fails, or where the directory lies outside its work tree (core.worktree
// elsewhere, or inside .git itself).
GitRules rulesOpenedAt(GitLibrary& library, const std::string& hostDirectory, unsigned flags) {
  GitRules rules;
  if (!startedLibrary(library)) return rules;
  git_repository* repository = nullptr;
  if (git_repository_open_ext(&repository, hostDirectory.c_str(), flags, nullptr) < 0) {
    git_error_clear();
    return rules;
  }
  rules.repository = repository;
  const char* workTree = git_repository_workdir(repository);
  const std::string directory = hostDirectory.ends_with('/') ? hostDirectory : hostDirectory + "/";
  if (workTree == nullptr || !directory.starts_with(workTree)) return GitRules{};
  rules.workTree = workTree;
  return rules;
}

// The path relative to the work tree as libgit2 takes it; false when it
// lies outside.
bool relativePath(const GitRules& rules, const std::string& hostPath, std::string& relative) {
  if (rules.repository == nullptr || !hostPath.starts_with(rules.workTree)) return false;
  relative = hostPath.substr(rules.workTree.size());
  return true;
}

// An ignore pattern that matches the path alone, its bytes taken as they
// are.
std::string literalPattern(const std::string& relative) {
  std::string pattern;
  for (const char c : relative) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '-' || c == '_' ||
                       static_cast<unsigned char>(c) >= 0x80;
    if (!plain) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace

GitLibrary::~GitLibrary() {
  if (!usable) return;
  git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, ownerValidation);
  git_libgit2_shutdown();
}

GitRules::GitRules(GitRules&& other) noexcept
    : repository(std::exchange(other.repository, nullptr)), workTree(std::move(other.workTree)) {}

GitRules& GitRules::operator=(GitRules&& other) noexcept {
  if (this != &other) {
    if (repository != nullptr) git_repository_free(repository);
    repository = std::exchange(other.repository, nullptr);
    workTree = std::move(other.workTree);
  }
  return *this;
}

GitRules::~GitRules() {
  if (repository != nullptr) git_repository_free(repository);
}

GitRules gitRulesAround(GitLibrary& library, const std::string& hostDirectory) {
  GitRules rules = rulesOpenedAt(library, hostDirectory, 0);
  std::string relative;
  if (!relativePath(rules, hostDirectory, relative) || relative.empty()) return rules;
  // libgit2 asks of an entry without a rule of its own whether the
  // directories above it are ignored, up to the work tree's top; a rule
  // that takes the walk's top back, looked at before any file's, ends
  // that at the top. It has a wildcard, which libgit2 needs to keep a
  // negation that no rule before it in its list matches; "*" cannot reach
  // past a "/", so it matches no other directory that the walk asks of.
  if (!ignoredByGit(rules, hostDirectory, true)) return rules;
  if (relative.find_first_of("\n\r") != std::string::npos ||
      git_ignore_add_rule(rules.repository, ("!/" + literalPattern(relative) + "*/\n").c_str()) <
          0) {
    // Named, the directory is walked, and no rules at all are better than
    // rules that leave out everything under it.
    git_error_clear();
    return GitRules{};
  }
  return rules;
}

GitRules gitRulesOfTop(GitLibrary& library, const std::string& hostDirectory) {
  GitRules rules = rulesOpenedAt(library, hostDirectory, GIT_REPOSITORY_OPEN_NO_SEARCH);
  const std::string directory = hostDirectory.ends_with('/') ? hostDirectory : hostDirectory + "/";
  if (rules.workTree != directory) return GitRules{};
  return rules;
}

bool ignoredByGit(const GitRules& rules, const std::string& hostPath, bool directory) {
  std::string relative;
  if (!relativePath(rules, hostPath, relative) || relative.empty()) return false;
  // A trailing "/" tells libgit2 that the entry is a directory, which it
  // would otherwise ask of the disk by the path.
  if (directory && !relative.ends_with('/')) relative += '/';
  int ignored = 0;
  if (git_ignore_path_is_ignored(&ignored, rules.repository, relative.c_str()) < 0) {
    git_error_clear();
    return false;
  }
  return ignored == 1;
}

}  // namespace swaptex
