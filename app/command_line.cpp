#include "app/command_line.h"

#include <fnmatch.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "engine/charsets.h"
#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "platform/disk/disk.h"
#include "platform/disk/host_files.h"
#include "platform/host_text.h"
#include "platform/signals.h"

namespace swaptex {

namespace {

constexpr char kUsage[] =
    "Usage: swaptex [OPTIONS] FIND REPLACE FILE...\n"
    "       swaptex [OPTIONS] --files0-from LIST FIND REPLACE\n"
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
    "  --encoding NAME         how FIND and REPLACE become bytes: cp437, folded as\n"
    "                          the full-screen program folds; utf-8; or any\n"
    "                          single-byte set iconv knows (latin1, cp850, ...);\n"
    "                          the default is the locale's own\n"
    "  --case-sensitive        compare byte for byte\n"
    "  --escapes               FIND and REPLACE may hold \\xNN and \\\\ for any byte\n"
    "  --pad space|zero        lengthen a shorter REPLACE with blanks or zero bytes\n"
    "  --pad cstring           for the strings of programs: REPLACE may be shorter;\n"
    "                          the rest of each NUL-terminated string that holds\n"
    "                          FIND moves up, and NULs fill its end (case-sensitive)\n"
    "  --pad slash             for paths: a shorter REPLACE gets slashes before it\n"
    "                          (///opt/new); both begin with / (case-sensitive)\n"
    "  -n, --dry-run           list the occurrences; write nothing at all; with\n"
    "                          -v, each with its line and the bytes around it\n"
    "  --restore               put each FILE's backup back into the file (only\n"
    "                          the blocks that differ; --dry-run says what)\n"
    "  --backup-dir DIR        put backups and logs under DIR (which must exist)\n"
    "                          at each file's real path, named after its whole\n"
    "                          name: /a/b/c.dat's in DIR/a/b/c.dat.bak and .log;\n"
    "                          --restore finds them there by any name of the file\n"
    "  -r, --recursive         a directory FILE stands for the files under it,\n"
    "                          in name order; links inside are not followed, and\n"
    "                          backups and logs (*.bak, *.log), the program's\n"
    "                          records and temporary files, devices, pipes and\n"
    "                          sockets are left alone\n"
    "  --exclude GLOB          with -r, leave out the files and directories whose\n"
    "                          name matches GLOB (may be given again)\n"
    "  --files0-from LIST      the FILEs are the names in LIST (- for standard\n"
    "                          input), each followed by a NUL, as find -print0\n"
    "                          writes them\n"
    "  -v, --verbose           also show the position of every occurrence\n"
    "  -q, --quiet             print only the files that changed (or, with\n"
    "                          --dry-run, hold FIND); errors still go to stderr\n"
    "  -h, --help              show this text\n"
    "  -V, --version           show the version\n"
    "\n"
    "Short options may be bundled (-nv), long ones shortened (--enc, --rest).\n"
    "With several files, a summary line goes to stderr at the end.\n"
    "\n"
    "Exit status: 0 when a change was made (or found, with --dry-run), 1 when no\n"
    "file had an occurrence, 2 on a usage error or when any file failed.\n"
    "\n"
    "Examples:\n"
    "  swaptex                                  pick the file on the full screen\n"
    "  swaptex hello HOWDY notes.txt            notes.txt: 3 changes\n"
    "  swaptex --dry-run -v colour color *.md   list what would change\n"
    "  swaptex -r --exclude .git old new src    change every file under src\n"
    "  find . -name '*.h' -print0 | swaptex --files0-from - old new\n"
    "  swaptex --escapes --pad zero 'v1.2\\x00' 'v1.3' prog.bin\n"
    "  swaptex --restore notes.txt              undo the last change\n";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character set's name as names are compared: "UTF-8", "utf8" and
// "UTF_8" are one.
std::string charsetKey(const std::string& name) {
  std::string key;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    key += lowerAscii(c);
  }
  return key;
}

bool isUtf8(const std::string& charset) {
  return charsetKey(charset) == "utf8";
}

// The C locale's set, which says nothing of the bytes above 127.
bool isAscii(const std::string& charset) {
  const std::string key = charsetKey(charset);
  return key == "ansix3.41968" || key == "ascii" || key == "usascii";
}

// How the letters of an encoding's texts match their other case.
CaseFolding foldingOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return CaseFolding::Utf8;
    case TextEncoding::Cp437:
      return CaseFolding::Cp437;
    case TextEncoding::SingleByte:
      return CaseFolding::Table;
  }
  return CaseFolding::None;
}

// The encoding the texts become, by --encoding's name for it; false with
// the reason when it is none that folds byte by byte or as UTF-8.
bool chooseEncoding(const std::string& name, CommandLine& commandLine, std::string& error) {
  const std::string key = charsetKey(name);
  commandLine.charset.clear();
  if (key == "cp437" || key == "ibm437") {
    commandLine.encoding = TextEncoding::Cp437;
    return true;
  }
  if (key == "utf8") {
    commandLine.encoding = TextEncoding::Utf8;
    return true;
  }
  const std::string usage = "--encoding takes a single-byte character set, cp437 or utf-8; ";
  switch (byteFoldingOf(name, commandLine.foldTable)) {
    case CharsetKind::SingleByte:
      commandLine.encoding = TextEncoding::SingleByte;
      commandLine.charset = name;
      return true;
    case CharsetKind::MultiByte:
      error = usage + visibleText(name) + " has characters of more than one byte";
      return false;
    case CharsetKind::Unknown:
      break;
  }
  error = usage + "iconv does not know '" + visibleText(name) + "'";
  return false;
}

// One text of the command line as the bytes the run looks for.
bool textBytes(const std::string& argument, const char* which, const CommandLine& commandLine,
               const std::string& localeCodeset, Bytes& bytes, std::string& error) {
  bytes.clear();
  const auto convert = [&](const std::string& literal) {
    if (isAscii(localeCodeset)) {
      bytes += literal;
      return true;
    }
    // UTF-8 that goes on as UTF-8 is taken as given, invalid or not.
    const bool asGiven = isUtf8(localeCodeset) && commandLine.encoding == TextEncoding::Utf8;
    std::string utf8 = literal;
    if (!asGiven && !convertText(literal, localeCodeset, "UTF-8", utf8)) {
      error = std::string(which) + " is not valid text in the locale's encoding";
      return false;
    }
    std::string converted = utf8;
    bool convertible = true;
    std::string set;
    switch (commandLine.encoding) {
      case TextEncoding::Utf8:
        break;
      case TextEncoding::Cp437:
        convertible = utf8ToCp437(utf8, converted);
        set = "code page 437";
        break;
      case TextEncoding::SingleByte:
        convertible = convertText(utf8, "UTF-8", commandLine.charset, converted);
        set = visibleText(commandLine.charset);
        break;
    }
    if (!convertible) {
      error = std::string(which) + " holds a character that " + set + " does not have";
      return false;
    }
    bytes += converted;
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

// Every long option, so that a prefix of one may stand for it; a new
// option needs its row here too.
struct LongOption {
  std::string_view name;
  bool takesValue = false;
};
constexpr LongOption kLongOptions[] = {
    {"--help"},
    {"--version"},
    {"--restore"},
    {"--dry-run"},
    {"--verbose"},
    {"--quiet"},
    {"--escapes"},
    {"--case-sensitive"},
    {"--recursive"},
    {"--encoding", true},
    {"--pad", true},
    {"--exclude", true},
    {"--files0-from", true},
    {"--backup-dir", true},
};
// The one-letter options; none takes a value, so any may be bundled.
constexpr std::string_view kShortOptions = "hVnvqr";

// The arguments with every option spelled out: "--enc x" and "--enc=x"
// become "--encoding=x", "-qv" becomes "-q" "-v"; "--" and what follows it
// are kept as given, and so is an unknown option, for the caller to refuse.
bool optionsSpelledOut(const std::vector<std::string>& arguments, std::vector<std::string>& out,
                       std::string& error) {
  out.clear();
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--") {
      out.insert(out.end(), arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
      break;
    }
    if (argument.size() > 2 && argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      const std::string_view given = std::string_view(argument).substr(0, equals);
      std::vector<const LongOption*> candidates;
      for (const LongOption& option : kLongOptions) {
        if (option.name == given) {
          candidates = {&option};
          break;
        }
        if (option.name.starts_with(given)) candidates.push_back(&option);
      }
      if (candidates.empty() || given.size() <= 2) {
        out.push_back(argument);
        continue;
      }
      if (candidates.size() > 1) {
        error = "option '" + visibleText(given) + "' is ambiguous: it may be ";
        for (std::size_t i = 0; i < candidates.size(); ++i) {
          error += i == 0 ? "" : (i + 1 == candidates.size() ? " or " : ", ");
          error += candidates[i]->name;
        }
        return false;
      }
      const LongOption& option = *candidates.front();
      std::string spelled(option.name);
      if (equals != std::string::npos) {
        if (!option.takesValue) {
          error = "option " + spelled + " takes no value";
          return false;
        }
        spelled += argument.substr(equals);
      } else if (option.takesValue && at + 1 < arguments.size()) {
        spelled += "=" + arguments[++at];
      }
      out.push_back(spelled);
      continue;
    }
    const bool bundle = argument.size() > 2 && argument[0] == '-' && argument[1] != '-' &&
                        argument.find_first_not_of(kShortOptions, 1) == std::string::npos;
    if (!bundle) {
      out.push_back(argument);
      continue;
    }
    for (std::size_t letter = 1; letter < argument.size(); ++letter) {
      out.push_back({'-', argument[letter]});
    }
  }
  return true;
}

std::string counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A number as people read it at any size: 1,000.
std::string grouped(std::int64_t number) {
  std::string digits = std::to_string(number);
  const std::size_t first = number < 0 ? 1 : 0;
  for (std::size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string countedGrouped(std::int64_t count, const char* one, const char* many) {
  return grouped(count) + " " + (count == 1 ? one : many);
}

// The bar redraws its line with a carriage return and an erase to the
// line's end, which a dumb terminal, or one not named, does not do.
bool terminalRedrawsLines() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// The bar on a terminal's stderr, shown once the run has taken half a
// second and cleared before any other line: for one file the share done
// and the speed, for several the share of the files and the file in hand.
struct ProgressBar {
  std::FILE* err = nullptr;
  bool enabled = false;
  std::int64_t files = 1;
  bool dryRun = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawnAt;
  bool shown = false;

  // Work done of total in the file of that number (from 1); filesDone of
  // the files are finished, in shares.
  void update(std::int64_t fileNumber, double filesDone, std::int64_t done, std::int64_t total) {
    if (!enabled || total <= 0) return;
    // A dry run only reads: half the work of a change.
    if (dryRun) total /= 2;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed < 0.5) return;
    if (shown && now - drawnAt < std::chrono::milliseconds(100)) return;
    drawnAt = now;
    shown = true;
    constexpr int kWidth = 30;
    const double fileShare = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const double share =
        files > 1 ? std::min(1.0, filesDone / static_cast<double>(files)) : fileShare;
    const int filled = static_cast<int>(share * kWidth);
    const std::string bar =
        "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
    if (files > 1) {
      std::fprintf(err, "\r%s file %s of %s", bar.c_str(), grouped(fileNumber).c_str(),
                   grouped(files).c_str());
    } else {
      // A change works on each byte twice: copied, then changed.
      const double mebibytesPerSecond =
          static_cast<double>(done) / (dryRun ? 1.0 : 2.0) / elapsed / (1024.0 * 1024.0);
      std::fprintf(err, "\r%s %3d%% %7.1f MiB/s", bar.c_str(), static_cast<int>(share * 100),
                   mebibytesPerSecond);
    }
    std::fflush(err);
  }

  void clear() {
    if (!shown) return;
    std::fputs("\r\x1b[K", err);
    std::fflush(err);
    shown = false;
  }
};

// One name of the run, in the order the run takes them: a file to change,
// or what is said of a name instead (a note, or a failure).
struct Named {
  enum class Kind { File, Note, Failure };
  Kind kind = Kind::File;
  std::string name;  // as given, or as the walk made it; shown escaped
  std::string why;   // what is said of a note or failure
  // Found by a walk: the host path, taken as it is (no link followed), and
  // the DOS path when it could be made.
  std::string hostPath;
  Bytes dosPath;
};

Named saidOf(Named::Kind kind, const std::string& name, const std::string& why) {
  Named named;
  named.kind = kind;
  named.name = name;
  named.why = why;
  return named;
}

// The DOS path of a host file and the file itself, resolved once, now:
// the run changes that file or none. False with a message when it has none.
bool chooseFileNamed(const Named& named, Bytes& dosPath, ChosenFile& chosen, std::string& why) {
  std::string hostPath = named.hostPath;
  if (hostPath.empty()) {
    if (const DiskError failure = resolveHostPath(named.name, hostPath); failure.failed()) {
      why = std::strerror(failure.hostError);
      return false;
    }
  }
  try {
    chosen = chooseHostFile(hostPath);
    dosPath = named.dosPath.empty() ? dosPathOfHost(hostPath) : named.dosPath;
  } catch (const DosError& error) {
    // The disk's own refusal of what it found there (a device, a pipe, a
    // socket; directories are told before): no file to change in place.
    const bool notRegular = error.number == kPathFileAccessError && error.failure.hostError == 0;
    why = notRegular ? "It is not a regular file." : diskErrorText(error.failure);
    return false;
  }
  // A walk follows no link, not even one put at a name since it passed.
  if (!named.hostPath.empty() && chosen.link) {
    why = "it is a link now; left alone";
    return false;
  }
  return true;
}

// A byte count as people read it.
std::string bytesSaid(std::int64_t bytes) {
  return counted(bytes, "byte", "bytes");
}

// Whether a host path lies under a directory (both absolute, as realpath
// gives them).
bool liesInside(const std::string& directory, const std::string& hostPath) {
  return directory == "/" || hostPath.starts_with(directory + "/");
}

}  // namespace

std::string backupDirectoryFor(const std::string& backupRoot, const std::string& fileHostPath) {
  // A file of the directory of backups has no place: its backups would
  // start a copy of the directory inside itself.
  if (!fileHostPath.starts_with('/') || liesInside(backupRoot, fileHostPath)) return {};
  std::string directory = backupRoot;
  const std::size_t nameAt = fileHostPath.rfind('/') + 1;
  if (nameAt == fileHostPath.size()) return {};
  // A part that is empty, "." or ".." would give one file two places, or
  // one outside the directory.
  for (std::size_t at = 1; at < nameAt;) {
    const std::size_t end = fileHostPath.find('/', at);
    const std::string part = fileHostPath.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return {};
    directory += "/" + part;
    at = end + 1;
  }
  return directory;
}

bool parseCommandLine(const std::vector<std::string>& given, const std::string& localeCodeset,
                      CommandLine& commandLine, std::string& error) {
  commandLine = CommandLine{};
  std::vector<std::string> arguments;
  if (!optionsSpelledOut(given, arguments, error)) return false;
  // The locale's own set, unless --encoding names another; one whose
  // characters are longer than a byte cannot fold byte by byte, and gets
  // code page 437 as it always did.
  std::string ignored;
  if (!isUtf8(localeCodeset) && !chooseEncoding(localeCodeset, commandLine, ignored)) {
    commandLine.encoding = TextEncoding::Cp437;
  }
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
    } else if (argument == "--version" || argument == "-V") {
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
    } else if (argument == "--recursive" || argument == "-r") {
      commandLine.recursive = true;
    } else if (isOption(argument, "--exclude")) {
      if (!optionValue(arguments, at, "--exclude", value, error)) return false;
      commandLine.excludes.push_back(value);
    } else if (isOption(argument, "--backup-dir")) {
      if (!optionValue(arguments, at, "--backup-dir", value, error)) return false;
      if (value.empty()) {
        error = "--backup-dir needs the name of a directory";
        return false;
      }
      commandLine.backupDir = value;
    } else if (isOption(argument, "--files0-from")) {
      if (!optionValue(arguments, at, "--files0-from", value, error)) return false;
      if (value.empty()) {
        error = "--files0-from needs the name of a FILE, or - for standard input";
        return false;
      }
      commandLine.namesFrom = value;
    } else if (isOption(argument, "--encoding")) {
      if (!optionValue(arguments, at, "--encoding", value, error)) return false;
      if (!chooseEncoding(value, commandLine, error)) return false;
    } else if (isOption(argument, "--pad")) {
      if (!optionValue(arguments, at, "--pad", value, error)) return false;
      if (value == "space") {
        commandLine.padding = Padding::Space;
      } else if (value == "zero") {
        commandLine.padding = Padding::Zero;
      } else if (value == "cstring") {
        commandLine.padding = Padding::CString;
      } else if (value == "slash") {
        commandLine.padding = Padding::Slash;
      } else {
        error = "--pad takes space or zero, or cstring or slash, not '" + visibleText(value) + "'";
        return false;
      }
    } else {
      error = "unknown option '" + visibleText(argument) + "'";
      return false;
    }
  }
  if (commandLine.help || commandLine.version) return true;
  if (commandLine.verbose && commandLine.quiet) {
    error = "--verbose and --quiet do not go together";
    return false;
  }
  commandLine.folding = caseSensitive ? CaseFolding::None : foldingOf(commandLine.encoding);
  // As in du and wc: the names come from one place.
  const std::size_t texts = commandLine.restore ? 0 : 2;
  const bool namesRead = !commandLine.namesFrom.empty();
  if (namesRead && positional.size() > texts) {
    error = "extra operand '" + visibleText(positional[texts]) +
            "': FILE operands cannot be combined with --files0-from";
    return false;
  }
  if (commandLine.restore) {
    if (positional.empty() && !namesRead) {
      error = "--restore needs at least one FILE";
      return false;
    }
    commandLine.files = positional;
    return true;
  }
  if (positional.size() < 2 || (positional.size() == 2 && !namesRead)) {
    static const char* const kMissing[2][2] = {
        {"FIND, REPLACE and FILE are missing", "FIND and REPLACE are missing"},
        {"REPLACE and FILE are missing", "REPLACE is missing"}};
    error = positional.size() == 2 ? "FILE is missing" : kMissing[positional.size()][namesRead];
    return false;
  }
  if (!textBytes(positional[0], "FIND", commandLine, localeCodeset, commandLine.findText, error) ||
      !textBytes(positional[1], "REPLACE", commandLine, localeCodeset, commandLine.replaceText,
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
  // Paths and the strings of programs are case-sensitive.
  if (commandLine.padding == Padding::CString || commandLine.padding == Padding::Slash) {
    commandLine.folding = CaseFolding::None;
  }
  if (commandLine.padding == Padding::Slash && (find[0] != '/' || !replace.starts_with('/'))) {
    error = "--pad slash needs FIND and REPLACE that begin with /";
    return false;
  }
  if (commandLine.padding == Padding::CString && find.find('\0') != Bytes::npos) {
    error = "--pad cstring needs a FIND without a zero byte, which would end the string";
    return false;
  }
  if (replace.size() < find.size()) {
    const std::size_t missing = find.size() - replace.size();
    switch (commandLine.padding) {
      case Padding::CString:
        // Each string moves up instead.
        break;
      case Padding::None:
        error =
            "REPLACE is shorter than FIND: add --pad space or --pad zero to lengthen it "
            "(or --pad cstring or --pad slash for a binary)";
        return false;
      case Padding::Space:
        replace.append(missing, ' ');
        break;
      case Padding::Zero:
        replace.append(missing, '\0');
        break;
      case Padding::Slash:
        // "//opt/new" is the same path as "/opt/new".
        replace.insert(0, missing, '/');
        break;
    }
  }
  commandLine.files.assign(positional.begin() + 2, positional.end());
  return true;
}

namespace {

// A batch of changes: at most this many files and, but for a larger file
// on its own, this many bytes of them, so that what the engine holds for a
// batch stays small.
constexpr std::size_t kBatchFiles = 64;
constexpr std::int64_t kBatchBytes = std::int64_t{64} << 20;
// The bytes a preview shows on either side of an occurrence.
constexpr std::int64_t kContextBytes = 24;

// The entries of the program's own runs that a walk never takes as files:
// the records of changes under way and the temporary files.
bool isWorkingFileName(std::string_view name) {
  return name.starts_with(".swaptex-unfinished-") ||
         (name.starts_with(".swaptex-") && name.ends_with(".tmp"));
}

bool isExcluded(const CommandLine& commandLine, const std::string& name) {
  return std::any_of(
      commandLine.excludes.begin(), commandLine.excludes.end(),
      [&](const std::string& glob) { return fnmatch(glob.c_str(), name.c_str(), 0) == 0; });
}

// The names, each followed by a NUL (the last one may lack it), in the
// file from or, for "-", on standard input. False with the reason when it
// cannot be read.
bool readNames(const std::string& from, std::string& text, std::string& why) {
  const DiskError failure =
      from == "-" ? readWholeStandardInput(text) : readWholeHostFile(from, text);
  if (failure.failed()) why = std::strerror(failure.hostError);
  return !failure.failed();
}

// The regular files under an open directory, depth first in byte order of
// the names, as Named entries; hostDirectory is its real path, shown its
// name as the user sees it. Each subdirectory is opened from its parent, so
// that no link is followed, not even one put at a name since it was listed.
void walkDirectory(const CommandLine& commandLine, const HostDirectory& directory,
                   const std::string& hostDirectory, const std::string& shown,
                   std::vector<Named>& named) {
  const auto fail = [&](const std::string& name, const std::string& why) {
    named.push_back(saidOf(Named::Kind::Failure, name, why));
  };
  std::vector<std::string> names;
  const DiskError readFailure = namesInHostDirectory(directory, names);
  std::sort(names.begin(), names.end());
  const std::string prefix = shown.ends_with('/') ? shown : shown + "/";
  const std::string hostPrefix = hostDirectory.ends_with('/') ? hostDirectory : hostDirectory + "/";
  for (const std::string& name : names) {
    if (isWorkingFileName(name) || isExcluded(commandLine, name)) continue;
    EntryKind kind = EntryKind::None;
    if (const DiskError failure = hostEntryKindIn(directory, name, kind); failure.failed()) {
      if (failure.hostError != ENOENT) fail(prefix + name, std::strerror(failure.hostError));
      continue;
    }
    if (kind == EntryKind::Link) continue;
    if (kind == EntryKind::Directory) {
      HostDirectory subdirectory;
      if (const DiskError failure = openHostSubdirectory(directory, name, subdirectory);
          failure.failed()) {
        fail(prefix + name, failure.hostError == ELOOP ? "it is a link now; left alone"
                                                       : std::strerror(failure.hostError));
        continue;
      }
      walkDirectory(commandLine, subdirectory, hostPrefix + name, prefix + name, named);
      closeHostDirectory(subdirectory);
      continue;
    }
    if (kind != EntryKind::RegularFile) {
      named.push_back(saidOf(Named::Kind::Note, prefix + name, "not a regular file; left alone"));
      continue;
    }
    Named file = saidOf(Named::Kind::File, prefix + name, "");
    file.hostPath = hostPrefix + name;
    try {
      file.dosPath = dosPathOfHost(file.hostPath);
    } catch (const DosError&) {
      // Said when the file is chosen.
    }
    // Backups and logs, which the engine refuses to change: on a tree that
    // was changed before they are half of the files.
    const Bytes extension = extensionOf(file.dosPath);
    if (extension == "BAK" || extension == "LOG") continue;
    named.push_back(std::move(file));
  }
  if (readFailure.failed()) fail(shown, std::strerror(readFailure.hostError));
}

// The names of the run in order: the operands or the names read, each
// directory walked when recursive. False when the names cannot be read.
bool namesOfRun(const CommandLine& commandLine, std::vector<Named>& named, std::FILE* err) {
  std::vector<std::string> given = commandLine.files;
  if (!commandLine.namesFrom.empty()) {
    std::string text;
    std::string why;
    if (!readNames(commandLine.namesFrom, text, why)) {
      std::fprintf(err, "swaptex: cannot read the names in %s: %s\n",
                   visibleText(commandLine.namesFrom).c_str(), why.c_str());
      return false;
    }
    given.clear();
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t end = std::min(text.find('\0', from), text.size());
      given.push_back(text.substr(from, end - from));
      from = end + 1;
    }
  }
  for (std::size_t at = 0; at < given.size(); ++at) {
    const std::string& name = given[at];
    if (name.empty()) {
      named.push_back(saidOf(Named::Kind::Failure,
                             commandLine.namesFrom + ":" + std::to_string(at + 1),
                             "an empty file name"));
      continue;
    }
    HostFileStatus status;
    if (hostFileStatus(name, status).failed() || status.kind != EntryKind::Directory) {
      named.push_back(saidOf(Named::Kind::File, name, ""));
      continue;
    }
    if (!commandLine.recursive) {
      named.push_back(
          saidOf(Named::Kind::Failure, name, "a directory; -r changes the files under it"));
      continue;
    }
    std::string hostDirectory;
    HostDirectory directory;
    DiskError failure = resolveHostPath(name, hostDirectory);
    if (!failure.failed()) failure = openHostDirectory(hostDirectory, directory);
    if (failure.failed()) {
      named.push_back(saidOf(Named::Kind::Failure, name, std::strerror(failure.hostError)));
      continue;
    }
    walkDirectory(commandLine, directory, hostDirectory, name, named);
    closeHostDirectory(directory);
  }
  return true;
}

// Where the preview of a file has got to: its own descriptor, and the line
// feeds counted before an offset, so that each occurrence's line is
// counted on from the one before it.
struct Preview {
  int file = 0;  // its number in the disk's table; 0: none
  bool opened = false;
  std::int64_t scanned = 0;
  std::int64_t lineFeeds = 0;
};

// Up to count bytes at offset of an open file, fewer only at its end; 0
// where it cannot be read.
std::size_t readSpanOrNone(int file, std::int64_t offset, char* data, std::size_t count) {
  try {
    return readSpan(file, offset, data, count);
  } catch (const DosError&) {
    return 0;
  }
}

// The line (from 1) of an occurrence at offset and the bytes around it:
// up to kContextBytes on either side within its line, shown escaped,
// "..." where cut short. False when the file cannot be read (or is no
// longer the chosen one).
bool previewOf(Preview& preview, const ChosenFile& chosen, std::int64_t offset, std::size_t length,
               std::int64_t& line, std::string& context) {
  if (!preview.opened) {
    preview.opened = true;
    try {
      preview.file = openChosenFile(chosen, false);
    } catch (const DosError&) {
      // Not there, or no longer the chosen file: no preview.
    }
  }
  if (preview.file == 0) return false;
  if (offset < preview.scanned) {
    preview.scanned = 0;
    preview.lineFeeds = 0;
  }
  static char buffer[1 << 16];
  while (preview.scanned < offset) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, offset - preview.scanned));
    const std::size_t got = readSpanOrNone(preview.file, preview.scanned, buffer, want);
    if (got == 0) return false;
    preview.lineFeeds += std::count(buffer, buffer + got, '\n');
    preview.scanned += static_cast<std::int64_t>(got);
  }
  line = preview.lineFeeds + 1;
  const std::int64_t from = std::max<std::int64_t>(0, offset - kContextBytes);
  const auto before = static_cast<std::size_t>(offset - from);
  std::string window(before + length + kContextBytes, '\0');
  const std::size_t got = readSpanOrNone(preview.file, from, window.data(), window.size());
  if (got < before + length) return false;
  const bool cutAtEnd = got == window.size();
  window.resize(got);
  std::size_t first = 0;
  const std::size_t lineFeed = window.rfind('\n', before == 0 ? 0 : before - 1);
  if (before > 0 && lineFeed != std::string::npos) first = lineFeed + 1;
  std::size_t last = window.find_first_of("\r\n", before + length);
  const bool cutRight = last == std::string::npos && cutAtEnd;
  if (last == std::string::npos) last = window.size();
  const bool cutLeft = first == 0 && from > 0 && (before == 0 || lineFeed == std::string::npos);
  context = (cutLeft ? "..." : "") +
            visibleText(std::string_view(window).substr(first, last - first)) +
            (cutRight ? "..." : "");
  return true;
}

// One line of the output in the order of the names, said once the batch
// it waits for is back.
struct Pending {
  enum class Kind { Change, Note, Failure, SameFile };
  Kind kind = Kind::Change;
  std::string name;
  std::string text;      // the reason, or the name of the same file before
  std::size_t item = 0;  // Change: in the batch
};

// A run of the command line: its output and its tallies.
struct Run {
  const CommandLine* commandLine = nullptr;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  ProgressBar bar;
  // The reason of the first failed write to out, kept: by the end errno
  // says what a later call found, and a failed flush leaves nothing to retry.
  int outError = 0;
  // Each file changes once a run, by whatever names it is given: a second
  // change would back up the first one's result over the original.
  std::map<std::pair<dev_t, ino_t>, std::string> seen;
  std::int64_t files = 0;  // distinct, and those that failed before a change
  std::int64_t changed = 0;
  std::int64_t occurrences = 0;
  std::int64_t unchanged = 0;
  std::int64_t failed = 0;
  bool anyFound = false;
  // The batch.
  std::vector<Pending> pending;
  std::vector<ChangeItem> items;
  std::vector<Preview> previews;
  std::vector<double> shares;  // of each item's work done
  std::int64_t batchBytes = 0;
  double filesDone = 0;  // the files finished before the batch
  double batchDone = 0;  // the sum of shares
  // --backup-dir resolved, and the directory of backups of the file in hand.
  std::string backupRoot;
  std::string backupDirHost;
};

void flushOut(Run& run) {
  if (std::fflush(run.out) != 0 && run.outError == 0) run.outError = errno;
}

void sayOnErr(Run& run, const std::string& name, const std::string& text) {
  run.bar.clear();
  std::fprintf(run.err, "swaptex: %s: %s\n", name.c_str(), text.c_str());
}

void reportChange(Run& run, const Pending& line, const ChangeResult& result) {
  const CommandLine& commandLine = *run.commandLine;
  const char* name = line.name.c_str();
  if (result.fileReplaced) {
    sayOnErr(run, line.name,
             "another program replaced the file meanwhile; the file now at its name was not "
             "changed");
  }
  if (!result.failure.empty()) {
    sayOnErr(run, line.name, oneLineOf(result.failure));
    ++run.failed;
    return;
  }
  if (result.fileReplaced) ++run.failed;
  if (result.changeCount > 0) {
    run.anyFound = true;
    if (!result.fileReplaced) ++run.changed;
    run.occurrences += result.changeCount;
  } else {
    ++run.unchanged;
    if (commandLine.quiet) return;
  }
  run.bar.clear();
  if (result.changeCount == 0) {
    std::fprintf(run.out, "%s: %s\n", name, result.alreadyReplaced > 0 ? "no change" : "no match");
  } else if (commandLine.dryRun) {
    std::fprintf(run.out, "%s: %s, nothing written\n", name,
                 counted(result.changeCount, "match", "matches").c_str());
  } else {
    std::fprintf(run.out, "%s: %s\n", name,
                 counted(result.changeCount, "change", "changes").c_str());
  }
}

// Runs the batch's changes and says the lines waiting for it, in order; a
// signal that stopped a change ends the program after the lines before it.
void finishBatch(Run& run) {
  if (!run.items.empty()) {
    const TerminationSignalsHeld held;
    runChanges(run.items);
  }
  for (const Pending& line : run.pending) {
    switch (line.kind) {
      case Pending::Kind::Note:
        sayOnErr(run, line.name, line.text);
        break;
      case Pending::Kind::Failure:
        sayOnErr(run, line.name, line.text);
        ++run.failed;
        break;
      case Pending::Kind::SameFile:
        if (!run.commandLine->quiet) {
          run.bar.clear();
          std::fprintf(run.out, "%s: the same file as %s; left as that run left it\n",
                       line.name.c_str(), line.text.c_str());
        }
        break;
      case Pending::Kind::Change: {
        const ChangeResult& result = run.items[line.item].result;
        if (result.stopSignal != 0) {
          run.bar.clear();
          flushOut(run);
          exitForSignal(result.stopSignal, result.stopMessage);
        }
        reportChange(run, line, result);
        break;
      }
    }
  }
  flushOut(run);
  for (const Preview& preview : run.previews) {
    if (preview.file == 0) continue;
    try {
      closeFile(preview.file);
    } catch (const DosError&) {
      // Only read: nothing of it is lost.
    }
  }
  run.filesDone += static_cast<double>(run.items.size());
  run.batchDone = 0;
  run.batchBytes = 0;
  run.pending.clear();
  run.items.clear();
  run.previews.clear();
  run.shares.clear();
}

void restoreFile(Run& run, const std::string& name, const Bytes& dosPath,
                 const ChosenFile& chosen) {
  const CommandLine& commandLine = *run.commandLine;
  RestoreRequest request;
  request.fileName = dosPath;
  request.chosen = chosen;
  request.dryRun = commandLine.dryRun;
  request.backupDirHost = run.backupDirHost;
  RestoreResult result;
  {
    const TerminationSignalsHeld held;
    result = restoreBackup(request, [] { return pendingTerminationSignal(); });
  }
  flushOut(run);
  if (result.stopSignal != 0) exitForSignal(result.stopSignal, result.stopMessage);
  if (!result.failure.empty()) {
    sayOnErr(run, name, oneLineOf(result.failure));
    ++run.failed;
    return;
  }
  if (result.alreadyEqual) {
    ++run.unchanged;
  } else {
    ++run.changed;
  }
  if (commandLine.quiet && result.alreadyEqual) return;
  if (result.alreadyEqual) {
    std::fprintf(run.out, "%s: already holds its backup; nothing written\n", name.c_str());
  } else if (commandLine.dryRun) {
    std::fprintf(run.out, "%s: would restore %s in %s from its backup; nothing written\n",
                 name.c_str(), bytesSaid(result.bytesDiffering).c_str(),
                 counted(result.blocksDiffering, "block", "blocks").c_str());
  } else {
    std::fprintf(run.out, "%s: restored from its backup\n", name.c_str());
  }
}

// Puts the change of a chosen file into the batch, running the batch first
// when the file would make it too large.
void addChange(Run& run, const std::string& name, const Bytes& dosPath, const ChosenFile& chosen,
               std::int64_t fileNumber) {
  const CommandLine& commandLine = *run.commandLine;
  HostFileStatus status;
  const std::int64_t size = hostFileStatus(chosen.hostPath, status).failed() ? 0 : status.size;
  // A dry run writes nothing, so there is nothing to bring to the disk
  // together: one file at a time keeps its found lines beside its line.
  const std::size_t most = commandLine.dryRun ? 1 : kBatchFiles;
  if (run.items.size() >= most || (!run.items.empty() && run.batchBytes + size > kBatchBytes)) {
    finishBatch(run);
  }
  run.batchBytes += size;
  const std::size_t index = run.items.size();
  run.previews.emplace_back();
  run.shares.push_back(0);
  run.pending.push_back({Pending::Kind::Change, name, {}, index});
  ChangeItem& item = run.items.emplace_back();
  ChangeRequest& request = item.request;
  request.fileName = dosPath;
  request.chosen = chosen;
  request.findText = commandLine.findText;
  request.replaceText = commandLine.replaceText;
  request.folding = commandLine.folding;
  request.cString = commandLine.padding == Padding::CString;
  request.foldTable = commandLine.foldTable;
  request.dryRun = commandLine.dryRun;
  request.backupDirHost = run.backupDirHost;
  request.backupDirOffered = true;
  request.searchWithoutWriteAccess = true;
  ChangeCallbacks& callbacks = item.callbacks;
  const bool listed = !commandLine.quiet && (commandLine.verbose || commandLine.dryRun);
  const bool previewed = listed && commandLine.verbose && commandLine.dryRun;
  if (listed) {
    callbacks.found = [&run, index, name, chosen, previewed](std::int64_t position) {
      run.bar.clear();
      std::int64_t line = 0;
      std::string context;
      if (previewed && previewOf(run.previews[index], chosen, position - 1,
                                 run.commandLine->findText.size(), line, context)) {
        std::fprintf(run.out, "%s:%lld: found at %lld: %s\n", name.c_str(),
                     static_cast<long long>(line), static_cast<long long>(position),
                     context.c_str());
      } else {
        std::fprintf(run.out, "%s: found at %lld\n", name.c_str(),
                     static_cast<long long>(position));
      }
    };
  }
  callbacks.progress = [&run, index, fileNumber](std::int64_t done, std::int64_t total) {
    if (total > 0) {
      const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(total) *
                                             (run.commandLine->dryRun ? 2.0 : 1.0));
      run.batchDone += share - run.shares[index];
      run.shares[index] = share;
    }
    run.bar.update(fileNumber, run.filesDone + run.batchDone, done, total);
  };
  callbacks.pendingSignal = [] { return pendingTerminationSignal(); };
}

// --backup-dir resolved once, links and all, so that the engine can enter
// every directory under it without following one; false after saying why
// it cannot serve. A read-only one is refused here, before any file.
bool backupRootOf(const std::string& given, std::string& root, std::FILE* err) {
  const std::string shown = visibleText(given);
  HostFileStatus status;
  DiskError failure = resolveHostPath(given, root);
  if (!failure.failed()) failure = hostFileStatus(root, status);
  if (failure.failed()) {
    std::fprintf(err, "swaptex: --backup-dir %s: %s\n", shown.c_str(),
                 std::strerror(failure.hostError));
    return false;
  }
  if (status.kind != EntryKind::Directory) {
    std::fprintf(err, "swaptex: --backup-dir %s: not a directory\n", shown.c_str());
    return false;
  }
  if (!hostDirectoryWritable(root)) {
    std::fprintf(err, "swaptex: --backup-dir %s: it is read-only\n", shown.c_str());
    return false;
  }
  return true;
}

// "1,000 files: 500 changed (500 occurrences), 500 without a match, 0 failed".
std::string summaryOf(const Run& run) {
  const CommandLine& commandLine = *run.commandLine;
  std::string line = countedGrouped(run.files, "file", "files") + ": " + grouped(run.changed);
  if (commandLine.restore) {
    line += std::string(commandLine.dryRun ? " to restore, " : " restored, ") +
            grouped(run.unchanged) + " already holding " + (run.unchanged == 1 ? "its" : "their") +
            " backup";
  } else {
    line += std::string(commandLine.dryRun ? " with a match (" : " changed (") +
            countedGrouped(run.occurrences, "occurrence", "occurrences") + "), " +
            grouped(run.unchanged) + " without a match";
  }
  line += ", " + grouped(run.failed) + " failed";
  if (commandLine.dryRun) line += "; nothing written";
  return line;
}

}  // namespace

int runCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err) {
  std::string backupRoot;
  if (!commandLine.backupDir.empty() && !backupRootOf(commandLine.backupDir, backupRoot, err)) {
    return kExitTrouble;
  }
  std::vector<Named> named;
  if (!namesOfRun(commandLine, named, err)) return kExitTrouble;
  Run run;
  run.backupRoot = backupRoot;
  run.commandLine = &commandLine;
  run.out = out;
  run.err = err;
  run.bar.err = err;
  run.bar.enabled = !commandLine.quiet && isatty(fileno(err)) && terminalRedrawsLines();
  run.bar.dryRun = commandLine.dryRun;
  run.bar.files = std::count_if(named.begin(), named.end(),
                                [](const Named& entry) { return entry.kind == Named::Kind::File; });
  std::int64_t namedFiles = 0;
  std::int64_t fileNumber = 0;
  for (const Named& entry : named) {
    const std::string name = visibleText(entry.name);
    if (entry.kind == Named::Kind::Note) {
      run.pending.push_back({Pending::Kind::Note, name, entry.why, 0});
      continue;
    }
    ++namedFiles;
    if (entry.kind == Named::Kind::Failure) {
      ++run.files;
      run.pending.push_back({Pending::Kind::Failure, name, entry.why, 0});
      continue;
    }
    ++fileNumber;
    Bytes dosPath;
    ChosenFile chosen;
    std::string why;
    if (!chooseFileNamed(entry, dosPath, chosen, why)) {
      ++run.files;
      ++run.filesDone;
      run.pending.push_back({Pending::Kind::Failure, name, why, 0});
      continue;
    }
    const auto [earlier, first] =
        run.seen.try_emplace({chosen.identity.device, chosen.identity.inode}, name);
    if (!first) {
      ++run.filesDone;
      run.pending.push_back({Pending::Kind::SameFile, name, earlier->second, 0});
      continue;
    }
    ++run.files;
    if (!run.backupRoot.empty()) {
      // By the file's real path, so that every name of it finds one backup.
      run.backupDirHost = backupDirectoryFor(run.backupRoot, chosen.hostPath);
      // Never beside the file instead.
      if (run.backupDirHost.empty()) {
        ++run.filesDone;
        run.pending.push_back({Pending::Kind::Failure, name,
                               liesInside(run.backupRoot, chosen.hostPath)
                                   ? "it lies inside --backup-dir, whose files are never changed"
                                   : "it has no place under --backup-dir",
                               0});
        continue;
      }
    }
    if (commandLine.restore) {
      finishBatch(run);
      restoreFile(run, name, dosPath, chosen);
      ++run.filesDone;
      continue;
    }
    addChange(run, name, dosPath, chosen, fileNumber);
  }
  finishBatch(run);
  run.bar.clear();
  if (namedFiles > 1 && !commandLine.quiet) std::fprintf(err, "%s\n", summaryOf(run).c_str());
  // What was printed must have arrived: a full disk or a closed pipe is no
  // success.
  flushOut(run);
  if (std::ferror(out)) {
    std::fprintf(
        err, "swaptex: write error: %s\n",
        run.outError != 0 ? std::strerror(run.outError) : "the output could not be written");
    return kExitTrouble;
  }
  if (run.failed > 0) return kExitTrouble;
  return run.anyFound || (commandLine.restore && run.changed + run.unchanged > 0) ? kExitChanged
                                                                                  : kExitNoMatch;
}

int commandLineMain(int argc, char** argv) {
  setlocale(LC_ALL, "");
  const std::string codeset = nl_langinfo(CODESET);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CommandLine commandLine;
  std::string error;
  if (!parseCommandLine(arguments, codeset, commandLine, error)) {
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
