#include "app/command_line.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/cp437.h"
#include "platform/disk/disk.h"
#include "platform/host_text.h"
#include "platform/signals.h"

namespace swaptex {

namespace {

constexpr char kUsage[] =
    "Usage: swaptex [OPTIONS] FIND REPLACE FILE...\n"
    "       swaptex --restore FILE...\n"
    "       swaptex            (the full-screen program)\n";

constexpr char kHelp[] =
    "\n"
    "Changes every occurrence of FIND in each FILE to REPLACE, in place and\n"
    "byte for byte, ignoring case; the file never changes its length. Before a\n"
    "file changes, its backup (NAME.bak) is made fresh and its log (NAME.log)\n"
    "lists the position of every occurrence. A file without FIND is left as it\n"
    "was, and so are its backup and log.\n"
    "\n"
    "Without arguments, the full-screen program starts: pick the file, type the\n"
    "two texts. Keys there: the highlighted letters, Alt+letter, arrows, Enter,\n"
    "Tab, Esc; F1 in a menu shows help. The mouse works in every menu and box.\n"
    "\n"
    "Options:\n"
    "  --encoding cp437|utf-8  how FIND and REPLACE become bytes: code page 437,\n"
    "                          folded as the full-screen program folds, or UTF-8\n"
    "                          (the default in a UTF-8 locale)\n"
    "  --case-sensitive        compare byte for byte\n"
    "  --escapes               FIND and REPLACE may hold \\xNN and \\\\ for any byte\n"
    "  --pad space|zero        lengthen a shorter REPLACE with blanks or zero bytes\n"
    "  --dry-run               list the occurrences; write nothing at all\n"
    "  --restore               put each FILE's backup back into the file (only\n"
    "                          the blocks that differ; --dry-run says what)\n"
    "  -v, --verbose           also show the position of every occurrence\n"
    "  -q, --quiet             print nothing\n"
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: 0 when a change was made (or found, with --dry-run), 1 when no\n"
    "file had an occurrence, 2 on a usage error or when any file failed.\n"
    "\n"
    "Examples:\n"
    "  swaptex                                  pick the file on the full screen\n"
    "  swaptex hello HOWDY notes.txt            notes.txt: 3 changes\n"
    "  swaptex --dry-run -v colour color *.md   list what would change\n"
    "  swaptex --escapes --pad zero 'v1.2\\x00' 'v1.3' prog.bin\n"
    "  swaptex --restore notes.txt              undo the last change\n";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One text of the command line as the bytes the run looks for.
bool textBytes(const std::string& argument, const char* which, const CommandLine& commandLine,
               bool localeIsUtf8, Bytes& bytes, std::string& error) {
  bytes.clear();
  const auto convert = [&](const std::string& literal) {
    std::string utf8 = literal;
    if (!localeIsUtf8 && !localeTextToUtf8(literal, utf8, false)) {
      error = std::string(which) + " is not valid text in the locale's encoding";
      return false;
    }
    if (!commandLine.cp437) {
      bytes += utf8;
      return true;
    }
    std::string cp437;
    if (!utf8ToCp437(utf8, cp437)) {
      error = std::string(which) + " holds a character that code page 437 does not have";
      return false;
    }
    bytes += cp437;
    return true;
  };
  std::string literal;
  for (std::size_t at = 0; at < argument.size(); ++at) {
    if (!commandLine.escapes || argument[at] != '\\') {
      literal += argument[at];
      continue;
    }
    if (!convert(literal)) return false;
    literal.clear();
    if (at + 1 < argument.size() && argument[at + 1] == '\\') {
      bytes += '\\';
      ++at;
    } else if (at + 3 < argument.size() && argument[at + 1] == 'x' &&
               hexValue(argument[at + 2]) >= 0 && hexValue(argument[at + 3]) >= 0) {
      bytes += static_cast<char>(hexValue(argument[at + 2]) * 16 + hexValue(argument[at + 3]));
      at += 3;
    } else {
      error = std::string(which) + ": a backslash must be followed by \\ or xNN (two hex digits)";
      return false;
    }
  }
  return convert(literal);
}

// "--name value" or "--name=value".
bool optionValue(const std::vector<std::string>& arguments, std::size_t& at,
                 const std::string& name, std::string& value, std::string& error) {
  const std::string& argument = arguments[at];
  if (argument.size() > name.size() && argument.compare(0, name.size() + 1, name + "=") == 0) {
    value = argument.substr(name.size() + 1);
    return true;
  }
  if (at + 1 >= arguments.size()) {
    error = "option " + name + " needs a value";
    return false;
  }
  value = arguments[++at];
  return true;
}

bool isOption(const std::string& argument, const std::string& name) {
  return argument == name || argument.starts_with(name + "=");
}

std::string counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The bar on a terminal's stderr: the share done and the speed, shown once
// a file has taken half a second, and cleared when it is done.
struct ProgressBar {
  std::FILE* err = nullptr;
  bool enabled = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawnAt;
  bool shown = false;

  void update(std::int64_t done, std::int64_t total) {
    if (!enabled || total <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed < 0.5) return;
    if (shown && now - drawnAt < std::chrono::milliseconds(100)) return;
    drawnAt = now;
    shown = true;
    constexpr int kWidth = 30;
    const double share = static_cast<double>(done) / static_cast<double>(total);
    const int filled = static_cast<int>(share * kWidth);
    // Each byte is worked on twice: copied, then changed.
    const double mebibytesPerSecond = static_cast<double>(done) / 2.0 / elapsed / (1024.0 * 1024.0);
    std::fprintf(err, "\r[%s%s] %3d%% %7.1f MiB/s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), static_cast<int>(share * 100),
                 mebibytesPerSecond);
    std::fflush(err);
  }

  void clear() {
    if (!shown) return;
    std::fputs("\r\x1b[K", err);
    std::fflush(err);
    shown = false;
  }
};

// The DOS path of a host file and the file itself, resolved once, now:
// the run changes that file or none. False with a message when it has none.
bool chooseFileNamed(const std::string& file, Bytes& dosPath, ChosenFile& chosen,
                     std::string& why) {
  char* resolved = realpath(file.c_str(), nullptr);
  if (resolved == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  const std::string hostPath = resolved;
  free(resolved);
  try {
    chosen = chooseHostFile(hostPath);
    dosPath = dosPathOfHost(hostPath);
  } catch (const DosError& error) {
    why = dosErrorText(error.number);
    return false;
  }
  return true;
}

// A byte count as people read it.
std::string bytesSaid(std::int64_t bytes) {
  return counted(bytes, "byte", "bytes");
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, bool localeIsUtf8,
                      CommandLine& commandLine, std::string& error) {
  commandLine = CommandLine{};
  bool encodingGiven = false;
  bool cp437 = !localeIsUtf8;
  bool caseSensitive = false;
  std::vector<std::string> positional;
  bool options = true;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (!options || argument.empty() || argument[0] != '-' || argument == "-") {
      positional.push_back(argument);
      continue;
    }
    std::string value;
    if (argument == "--") {
      options = false;
    } else if (argument == "--help" || argument == "-h") {
      commandLine.help = true;
    } else if (argument == "--version") {
      commandLine.version = true;
    } else if (argument == "--restore") {
      commandLine.restore = true;
    } else if (argument == "--dry-run" || argument == "-n") {
      commandLine.dryRun = true;
    } else if (argument == "--verbose" || argument == "-v") {
      commandLine.verbose = true;
    } else if (argument == "--quiet" || argument == "-q") {
      commandLine.quiet = true;
    } else if (argument == "--escapes") {
      commandLine.escapes = true;
    } else if (argument == "--case-sensitive") {
      caseSensitive = true;
    } else if (isOption(argument, "--encoding")) {
      if (!optionValue(arguments, at, "--encoding", value, error)) return false;
      if (value == "cp437") {
        cp437 = true;
      } else if (value == "utf-8" || value == "utf8" || value == "UTF-8") {
        cp437 = false;
      } else {
        error = "--encoding takes cp437 or utf-8, not '" + visibleText(value) + "'";
        return false;
      }
      encodingGiven = true;
    } else if (isOption(argument, "--pad")) {
      if (!optionValue(arguments, at, "--pad", value, error)) return false;
      if (value == "space") {
        commandLine.padding = Padding::Space;
      } else if (value == "zero") {
        commandLine.padding = Padding::Zero;
      } else {
        error = "--pad takes space or zero, not '" + visibleText(value) + "'";
        return false;
      }
    } else {
      error = "unknown option '" + visibleText(argument) + "'";
      return false;
    }
  }
  (void)encodingGiven;
  if (commandLine.help || commandLine.version) return true;
  if (commandLine.verbose && commandLine.quiet) {
    error = "--verbose and --quiet do not go together";
    return false;
  }
  commandLine.cp437 = cp437;
  commandLine.folding =
      caseSensitive ? CaseFolding::None : (cp437 ? CaseFolding::Cp437 : CaseFolding::Utf8);
  if (commandLine.restore) {
    if (positional.empty()) {
      error = "--restore needs at least one FILE";
      return false;
    }
    commandLine.files = positional;
    return true;
  }
  if (positional.size() < 3) {
    error = positional.empty()
                ? "FIND, REPLACE and FILE are missing"
                : (positional.size() == 1 ? "REPLACE and FILE are missing" : "FILE is missing");
    return false;
  }
  if (!textBytes(positional[0], "FIND", commandLine, localeIsUtf8, commandLine.findText, error) ||
      !textBytes(positional[1], "REPLACE", commandLine, localeIsUtf8, commandLine.replaceText,
                 error)) {
    return false;
  }
  if (commandLine.findText.empty()) {
    error = "FIND is empty";
    return false;
  }
  Bytes& replace = commandLine.replaceText;
  const Bytes& find = commandLine.findText;
  if (replace.size() > find.size()) {
    error = "REPLACE is longer than FIND; a file never changes its length";
    return false;
  }
  if (replace.size() < find.size()) {
    if (commandLine.padding == Padding::None) {
      error = "REPLACE is shorter than FIND: add --pad space or --pad zero to lengthen it";
      return false;
    }
    replace.append(find.size() - replace.size(),
                   commandLine.padding == Padding::Space ? ' ' : '\0');
  }
  commandLine.files.assign(positional.begin() + 2, positional.end());
  return true;
}

int runCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err) {
  bool anyFound = false;
  bool anyFailed = false;
  // Each file changes once a run, by whatever names it is given: a second
  // change would back up the first one's result over the original.
  std::vector<std::pair<FileIdentity, std::string>> seen;
  // The reason of the first failed write to out, kept: by the end errno
  // says what a later call found, and a failed flush leaves nothing to retry.
  int outError = 0;
  const auto flushOut = [&] {
    if (std::fflush(out) != 0 && outError == 0) outError = errno;
  };
  for (const std::string& file : commandLine.files) {
    const std::string name = visibleText(file);
    Bytes dosPath;
    ChosenFile chosen;
    std::string why;
    if (!chooseFileNamed(file, dosPath, chosen, why)) {
      std::fprintf(err, "swaptex: %s: %s\n", name.c_str(), why.c_str());
      anyFailed = true;
      continue;
    }
    const auto earlier = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) {
      return entry.first == chosen.identity;
    });
    if (earlier != seen.end()) {
      if (!commandLine.quiet) {
        std::fprintf(out, "%s: the same file as %s; left as that run left it\n", name.c_str(),
                     earlier->second.c_str());
      }
      continue;
    }
    seen.emplace_back(chosen.identity, name);
    if (commandLine.restore) {
      RestoreRequest request;
      request.fileName = dosPath;
      request.chosen = chosen;
      request.dryRun = commandLine.dryRun;
      RestoreResult result;
      {
        const TerminationSignalsHeld held;
        result = restoreBackup(request, [] { return pendingTerminationSignal(); });
      }
      flushOut();
      if (result.stopSignal != 0) exitForSignal(result.stopSignal, result.stopMessage);
      if (!result.failure.empty()) {
        std::fprintf(err, "swaptex: %s: %s\n", name.c_str(), oneLineOf(result.failure).c_str());
        anyFailed = true;
      } else if (commandLine.quiet) {
      } else if (result.alreadyEqual) {
        std::fprintf(out, "%s: already holds its backup; nothing written\n", name.c_str());
      } else if (commandLine.dryRun) {
        std::fprintf(out, "%s: would restore %s in %s from its backup; nothing written\n",
                     name.c_str(), bytesSaid(result.bytesDiffering).c_str(),
                     counted(result.blocksDiffering, "block", "blocks").c_str());
      } else {
        std::fprintf(out, "%s: restored from its backup\n", name.c_str());
      }
      continue;
    }

    ProgressBar bar;
    bar.err = err;
    bar.enabled = !commandLine.quiet && isatty(fileno(err));
    ChangeRequest request;
    request.fileName = dosPath;
    request.chosen = chosen;
    request.findText = commandLine.findText;
    request.replaceText = commandLine.replaceText;
    request.folding = commandLine.folding;
    request.dryRun = commandLine.dryRun;
    ChangeCallbacks callbacks;
    const bool listed = !commandLine.quiet && (commandLine.verbose || commandLine.dryRun);
    if (listed) {
      callbacks.found = [&](std::int64_t position) {
        bar.clear();
        std::fprintf(out, "%s: found at %lld\n", name.c_str(), static_cast<long long>(position));
      };
    }
    callbacks.progress = [&](std::int64_t done, std::int64_t total) { bar.update(done, total); };
    callbacks.pendingSignal = [] { return pendingTerminationSignal(); };
    ChangeResult result;
    {
      const TerminationSignalsHeld held;
      result = runChange(request, callbacks);
    }
    bar.clear();
    flushOut();
    if (result.stopSignal != 0) exitForSignal(result.stopSignal, result.stopMessage);
    if (result.fileReplaced) {
      std::fprintf(err,
                   "swaptex: %s: another program replaced the file meanwhile; the file now at "
                   "its name was not changed\n",
                   name.c_str());
      anyFailed = true;
    }
    if (!result.failure.empty()) {
      std::fprintf(err, "swaptex: %s: %s\n", name.c_str(), oneLineOf(result.failure).c_str());
      anyFailed = true;
      continue;
    }
    if (result.changeCount > 0) anyFound = true;
    if (commandLine.quiet) continue;
    if (result.changeCount == 0) {
      std::fprintf(out, "%s: %s\n", name.c_str(),
                   result.alreadyReplaced > 0 ? "no change" : "no match");
    } else if (commandLine.dryRun) {
      std::fprintf(out, "%s: %s, nothing written\n", name.c_str(),
                   counted(result.changeCount, "match", "matches").c_str());
    } else {
      std::fprintf(out, "%s: %s\n", name.c_str(),
                   counted(result.changeCount, "change", "changes").c_str());
    }
  }
  // What was printed must have arrived: a full disk or a closed pipe is no
  // success.
  flushOut();
  if (std::ferror(out)) {
    std::fprintf(err, "swaptex: write error: %s\n",
                 outError != 0 ? std::strerror(outError) : "the output could not be written");
    return kExitTrouble;
  }
  if (anyFailed) return kExitTrouble;
  return anyFound || (commandLine.restore && !commandLine.files.empty()) ? kExitChanged
                                                                         : kExitNoMatch;
}

int commandLineMain(int argc, char** argv) {
  setlocale(LC_ALL, "");
  const std::string codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset == "UTF-8" || codeset == "utf-8" || codeset == "utf8";
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CommandLine commandLine;
  std::string error;
  if (!parseCommandLine(arguments, utf8, commandLine, error)) {
    std::fprintf(stderr, "swaptex: %s\n%s(try 'swaptex --help')\n", error.c_str(), kUsage);
    return kExitTrouble;
  }
  if (commandLine.help || commandLine.version) {
    if (commandLine.help) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
    } else {
      std::printf("swaptex %s\n", SWAPTEX_VERSION);
    }
    // A failed write (a full disk, a closed pipe) is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitTrouble;
    return 0;
  }
  return runCommandLine(commandLine, stdout, stderr);
}

}  // namespace swaptex
