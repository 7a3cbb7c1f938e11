/*
 * Turns the arguments into a CommandLine and holds the texts the command line says of itself.
 * parseCommandLine takes the locale's encoding as the default, then has readOptions run
 * getopt_long, whose options takeOption stores one by one while the operands are gathered. Only
 * then does it judge what depends on several of them: which operands must be there, how letters
 * fold, and how textBytes makes bytes of FIND and REPLACE, which are then checked and padded
 * against each other. A refused step gives false with the reason in error, and the first refusal
 * ends the parse. getopt_long's state is global to the process, so two parses must not run at
 * once.
 */
#include "app/cli_options.h"

#include <getopt.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "engine/charsets.h"
#include "platform/ascii_case.h"
#include "platform/cp437.h"
#include "platform/host_text.h"

namespace swaptex {

const char kUsage[] =
    "Usage: swaptex [OPTIONS] FIND REPLACE FILE...\n"
    "       swaptex [OPTIONS] --files0-from LIST FIND REPLACE\n"
    "       swaptex --restore FILE...\n"
    "       swaptex            (the full-screen program)\n";

const char kHelp[] =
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
    "                          sockets are left alone; so are hidden entries\n"
    "                          (.name), what git ignores in a work tree\n"
    "                          (.gitignore, .git/info/exclude, core.excludesFile)\n"
    "                          and, whatever the options, .git, .hg, .svn, .bzr,\n"
    "                          _darcs and CVS. A FILE named is always taken\n"
    "  --hidden                with -r, take hidden entries too\n"
    "  --no-ignore             with -r, take what git would ignore too\n"
    "  --exclude GLOB          leave out each FILE, and with -r each file and\n"
    "                          directory, whose name matches GLOB (may be given\n"
    "                          again)\n"
    "  --files0-from LIST      the FILEs are the names in LIST (- for standard\n"
    "                          input), each followed by a NUL, as find -print0\n"
    "                          writes them\n"
    "  --json                  write one JSON object a name, then a summary\n"
    "                          object, on stdout (see man swaptex)\n"
    "  --expect N|N-M          each file must hold that many occurrences; one\n"
    "                          with another count is left alone and fails\n"
    "  -v, --verbose           also show the position of every occurrence\n"
    "  -q, --quiet             print only the files that changed (or, with\n"
    "                          --dry-run, hold FIND); errors still go to stderr\n"
    "  -h, --help              show this text\n"
    "  -V, --version           show the version, the copyright and the licence\n"
    "\n"
    "Short options may be bundled (-nv), long ones shortened (--enc, --rest).\n"
    "With several files, a summary line goes to stderr at the end.\n"
    "\n"
    "Exit status: 0 when a change was made (or would be, with --dry-run, or a\n"
    "backup restored); 1 when there was nothing to do (no match, every occurrence\n"
    "holding REPLACE already, a file holding its backup); 2 on a usage error or\n"
    "when any file failed; 128+N after signal N.\n"
    "\n"
    "Examples:\n"
    "  swaptex                                  pick the file on the full screen\n"
    "  swaptex hello HOWDY notes.txt            notes.txt: 3 changes\n"
    "  swaptex --dry-run -v colour color *.md   list what would change\n"
    "  swaptex -r --exclude '*.o' old new src   change the files under src\n"
    "  find . -name '*.h' -print0 | swaptex --files0-from - old new\n"
    "  swaptex --escapes --pad zero 'v1.2\\x00' 'v1.3' prog.bin\n"
    "  swaptex --restore notes.txt              undo the last change\n";

// As GNU programs say theirs; the holder and the year as LICENSE has them.
const char kVersion[] = "swaptex " SWAPTEX_VERSION
                        "\n"
                        "Copyright (C) 2026 The Swaptex developers.\n"
                        "License MIT: <https://opensource.org/licenses/MIT>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n";

namespace {

// The value of a hex digit of either case ('7' is 7, 'b' and 'B' are 11), or -1 for any other
// character. textBytes tests for -1 before it puts two digits together.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUtf8(const std::string& charset) {
  return charsetKey(charset) == "utf8";
}

// The C locale's set, which says nothing of the bytes above 127.
bool isAscii(const std::string& charset) {
  const std::string key = charsetKey(charset);
  // glibc names the C locale's set ANSI_X3.4-1968; the first key is that name in small letters,
  // without the underscore and the hyphen but with its dot.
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
  // The switch has no default, so that a compiler can warn of an encoding added without its case;
  // a value outside the three folds nothing.
  return CaseFolding::None;
}

// The encoding the texts become, by --encoding's name for it; false with
// the reason when it is none that folds byte by byte or as UTF-8.
bool chooseEncoding(const std::string& name, CommandLine& commandLine, std::string& error) {
  const std::string key = charsetKey(name);
  // Only a single-byte set fills charset, so a name left by the locale or by an earlier --encoding
  // must not outlive this choice.
  commandLine.charset.clear();
  // Code page 437 is picked out before iconv is asked, since it has a folding of its own
  // (CaseFolding::Cp437); left to byteFoldingOf it could at best become a SingleByte set folded by
  // table.
  if (key == "cp437" || key == "ibm437") {
    commandLine.encoding = TextEncoding::Cp437;
    return true;
  }
  if (key == "utf8") {
    commandLine.encoding = TextEncoding::Utf8;
    return true;
  }
  const std::string usage = "--encoding takes a single-byte character set, cp437 or utf-8; ";
  // The call does two things: it tells the kind of the set and is handed the fold table, which
  // goes with CaseFolding::Table. An unknown set leaves the switch for the error below it.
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
  // Converts one stretch of plain text and appends it to bytes. Bytes written as escapes never
  // pass through here, so \xff stays the single byte 255 whatever the encoding.
  const auto convert = [&](const std::string& literal) {
    // In the C locale a byte above 127 has no known character, so there is nothing to convert
    // from: the bytes go in as given, even when --encoding names a set.
    if (isAscii(localeCodeset)) {
      bytes += literal;
      return true;
    }
    // UTF-8 that goes on as UTF-8 is taken as given, invalid or not.
    const bool asGiven = isUtf8(localeCodeset) && commandLine.encoding == TextEncoding::Utf8;
    // UTF-8 is the halfway form between any two sets. With a latin1 locale and --encoding cp437,
    // the byte E9 (e acute) becomes C3 A9 here and 82 in the switch below.
    std::string utf8 = literal;
    if (!asGiven && !convertText(literal, localeCodeset, "UTF-8", utf8)) {
      error = std::string(which) + " is not valid text in the locale's encoding";
      return false;
    }
    // Starting from the UTF-8 form leaves the Utf8 case nothing to do; the other two cases replace
    // it with the text in their own set.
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
    // The text was valid but the chosen set lacks one of its characters. Refusing is the only
    // honest answer, since a substitute would look for, or write, other bytes than the user typed.
    if (!convertible) {
      error = std::string(which) + " holds a character that " + set + " does not have";
      return false;
    }
    bytes += converted;
    return true;
  };
  // Plain characters are gathered until an escape or the end and converted in one go. Converting
  // byte by byte would cut characters that take several bytes.
  std::string literal;
  for (std::size_t at = 0; at < argument.size(); ++at) {
    if (!commandLine.escapes || argument[at] != '\\') {
      literal += argument[at];
      continue;
    }
    // What stood before the backslash goes in first, so that the bytes keep the order of the
    // argument: a\x00b gives 'a', the zero byte, 'b'.
    if (!convert(literal)) return false;
    literal.clear();
    // The length is tested before each look ahead, so a backslash at the very end, or \x with
    // fewer than two characters after it, falls through to the error.
    if (at + 1 < argument.size() && argument[at + 1] == '\\') {
      bytes += '\\';
      ++at;
    } else if (at + 3 < argument.size() && argument[at + 1] == 'x' &&
               hexValue(argument[at + 2]) >= 0 && hexValue(argument[at + 3]) >= 0) {
      // Both digits are known to be good here: \x41 gives 4 * 16 + 1 = 65, the letter A. Of the
      // four characters, three are skipped here and the loop's own step takes the last.
      bytes += static_cast<char>(hexValue(argument[at + 2]) * 16 + hexValue(argument[at + 3]));
      at += 3;
    } else {
      error = std::string(which) + ": a backslash must be followed by \\ or xNN (two hex digits)";
      return false;
    }
  }
  // The stretch after the last escape is still waiting; without --escapes it is the whole
  // argument.
  return convert(literal);
}

}  // namespace

namespace {

// "N" or "N-M": the occurrences each file must hold.
bool expectedCountOf(const std::string& value, CommandLine& commandLine, std::string& error) {
  // Reads plain decimal digits only: no sign, no blank, not empty. At most 18 digits are taken,
  // since the largest such number, 10^18 - 1, fits std::int64_t, so that the sum cannot overflow.
  const auto number = [](std::string_view text, std::int64_t& out) {
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  // The first dash parts the range: "3-5" gives 3 and 5. "-5" and "3-" leave one side empty, and
  // "1-2-3" leaves "2-3" on the right, where the dash is no digit; all three are refused.
  const std::size_t dash = value.find('-');
  const std::string_view text = value;
  bool good = dash == std::string::npos ? number(text, commandLine.expectLeast)
                                        : number(text.substr(0, dash), commandLine.expectLeast) &&
                                              number(text.substr(dash + 1), commandLine.expectMost);
  // A single count is the range from itself to itself, so "3" is kept as 3 to 3 and a user of the
  // two bounds needs no special case.
  if (good && dash == std::string::npos) commandLine.expectMost = commandLine.expectLeast;
  // A range that runs backwards, such as 5-3, could never be met.
  if (good && commandLine.expectMost < commandLine.expectLeast) good = false;
  if (!good) {
    error =
        "--expect takes a count N or a range N-M of occurrences, not '" + visibleText(value) + "'";
    // For 5-3 both bounds were stored before the comparison failed. The upper one goes back to -1,
    // a value no accepted count can have.
    commandLine.expectMost = -1;
  }
  return good;
}

// What getopt_long gives the options without a letter.
enum OptionCode : int {
  // Starting at 256 keeps these codes apart from the letters, which are chars. This one must stay
  // the lowest: refusalOf takes any optopt from here up for a long option.
  kRestoreOption = 256,
  kEscapesOption,
  kCaseSensitiveOption,
  kEncodingOption,
  kPadOption,
  kExcludeOption,
  kFilesFromOption,
  kBackupDirOption,
  kJsonOption,
  kExpectOption,
  kHiddenOption,
  kNoIgnoreOption,
};

// Every long option; getopt_long takes any prefix that names only one. The
// order is the order an ambiguous prefix lists them in.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"restore", no_argument, nullptr, kRestoreOption},
    {"dry-run", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"escapes", no_argument, nullptr, kEscapesOption},
    {"case-sensitive", no_argument, nullptr, kCaseSensitiveOption},
    {"recursive", no_argument, nullptr, 'r'},
    {"encoding", required_argument, nullptr, kEncodingOption},
    {"pad", required_argument, nullptr, kPadOption},
    {"exclude", required_argument, nullptr, kExcludeOption},
    {"files0-from", required_argument, nullptr, kFilesFromOption},
    {"backup-dir", required_argument, nullptr, kBackupDirOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"expect", required_argument, nullptr, kExpectOption},
    {"hidden", no_argument, nullptr, kHiddenOption},
    {"no-ignore", no_argument, nullptr, kNoIgnoreOption},
    // --ex stood for --exclude before --expect came, and still does: an
    // exact name wins over the prefixes it shares.
    {"ex", required_argument, nullptr, kExcludeOption},
    {nullptr, 0, nullptr, 0},
};
// The one-letter options; none takes a value, so any may be bundled. The
// leading ':' has getopt_long say a missing value (':') apart from an
// unknown option ('?').
constexpr char kShortOptions[] = ":hVnvqr";

// The first row with the code wins, so kExcludeOption gives "exclude" and not "ex", which must
// therefore stay further down the table. A letter works too ('n' gives "dry-run"); a code in no
// row gives an empty string.
std::string longNameOf(int code) {
  for (const option* at = kLongOptions; at->name != nullptr; ++at) {
    if (at->val == code) return at->name;
  }
  return {};
}

// Why getopt_long refused an option, in its own words: with opterr off it
// prints nothing itself, so that the caller says it where it chooses.
// argument is the one before optind, the refused one where optopt is 0.
std::string refusalOf(int code, const std::string& argument) {
  // optopt holds the code of the option that lacks its value. Only long options take one here, so
  // the long name is the one to show.
  if (code == ':') return "option '--" + longNameOf(optopt) + "' requires an argument";
  // getopt_long leaves optopt at 0 for a long name it could not settle. Otherwise it is the
  // unknown letter, or the code of a long option that was given a value it does not take: --help=x
  // leaves 'h'. The search skips the leading ':' of kShortOptions, so that "-:" counts as an
  // unknown letter.
  if (optopt != 0) {
    // A letter getopt_long knows was a long option given a value.
    if (optopt >= kRestoreOption || std::strchr(kShortOptions + 1, optopt) != nullptr) {
      return "option '--" + longNameOf(optopt) + "' doesn't allow an argument";
    }
    return "invalid option -- '" + visibleText(std::string(1, static_cast<char>(optopt))) + "'";
  }
  // An unknown long option, or a prefix of several.
  const std::string_view name = std::string_view(argument).substr(2, argument.find('=') - 2);
  // getopt_long gives the same answer for an unknown name and an ambiguous one, so the table is
  // searched again to tell them apart. --ver fits version and verbose and lists both, in the
  // table's order; --foo fits none.
  std::string possibilities;
  int matches = 0;
  for (const option* at = kLongOptions; at->name != nullptr; ++at) {
    if (!std::string_view(at->name).starts_with(name)) continue;
    ++matches;
    possibilities += std::string(" '--") + at->name + "'";
  }
  if (matches > 1) {
    return "option '" + visibleText(argument) + "' is ambiguous; possibilities:" + possibilities;
  }
  return "unrecognized option '" + visibleText(argument) + "'";
}

// One option getopt_long read, with its value; false and why on a bad one.
bool takeOption(int code, const std::string& value, CommandLine& commandLine, bool& caseSensitive,
                std::string& error) {
  // Options given twice simply overwrite what the first left, so the last one counts; only
  // --exclude adds up. Checks that involve a second option wait for parseCommandLine, since that
  // option may still follow.
  switch (code) {
    case 'h':
      commandLine.help = true;
      break;
    case 'V':
      commandLine.version = true;
      break;
    case kRestoreOption:
      commandLine.restore = true;
      break;
    case 'n':
      commandLine.dryRun = true;
      break;
    case 'v':
      commandLine.verbose = true;
      break;
    case 'q':
      commandLine.quiet = true;
      break;
    case kEscapesOption:
      commandLine.escapes = true;
      break;
    case kCaseSensitiveOption:
      // This is kept apart from the folding, which depends on the encoding too: a later --encoding
      // would otherwise have to know of this option.
      caseSensitive = true;
      break;
    case 'r':
      commandLine.recursive = true;
      break;
    case kJsonOption:
      commandLine.json = true;
      break;
    case kHiddenOption:
      commandLine.hidden = true;
      break;
    case kNoIgnoreOption:
      commandLine.noIgnore = true;
      break;
    case kExpectOption:
      return expectedCountOf(value, commandLine, error);
    case kExcludeOption:
      commandLine.excludes.push_back(value);
      break;
    case kBackupDirOption:
      if (value.empty()) {
        error = "--backup-dir needs the name of a directory";
        return false;
      }
      commandLine.backupDir = value;
      break;
    case kFilesFromOption:
      // An empty namesFrom means elsewhere that the option was not given, so an empty value stored
      // here would quietly turn the list off.
      if (value.empty()) {
        error = "--files0-from needs the name of a FILE, or - for standard input";
        return false;
      }
      commandLine.namesFrom = value;
      break;
    case kEncodingOption:
      return chooseEncoding(value, commandLine, error);
    case kPadOption:
      // Only the choice is stored here. Whether it suits FIND and REPLACE is judged once both are
      // bytes.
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
      break;
    default:
      // A row of kLongOptions without its case here.
      error = "option " + std::to_string(code) + " is not handled";
      return false;
  }
  return true;
}

// The options, in order, through getopt_long, and the operands in order
// after them: permuted to the end, or, with POSIXLY_CORRECT set, all from
// the first operand on.
bool readOptions(const std::vector<std::string>& given, CommandLine& commandLine,
                 bool& caseSensitive, std::vector<std::string>& operands, std::string& error) {
  // getopt_long moves the pointers about, never the text they point to.
  static char programName[] = "swaptex";
  // getopt_long begins at index 1 and takes index 0 for the program's name, so a name has to stand
  // there. The other pointers lead into given, which must stay unchanged while the parse runs.
  std::vector<char*> argv = {programName};
  for (const std::string& argument : given) argv.push_back(const_cast<char*>(argument.c_str()));
  // The count is taken before the closing null pointer is added, as main's argc does not count it
  // either.
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  // 0, not 1: glibc then forgets the last parse, a bundle it stopped in
  // included, and reads POSIXLY_CORRECT again.
  optind = 0;
  opterr = 0;
  for (int code;
       (code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    if (code == '?' || code == ':') {
      // A long option getopt_long refused is the argument before optind.
      error = refusalOf(code, argv[static_cast<std::size_t>(optind - 1)]);
      return false;
    }
    // optarg is null for an option without a value, and a std::string must not be made from a null
    // pointer.
    if (!takeOption(code, optarg != nullptr ? optarg : "", commandLine, caseSensitive, error)) {
      return false;
    }
  }
  // Once getopt_long returns -1, optind is the index of the first operand, past a "--" if there
  // was one. The texts are copied, so the operands do not depend on argv, which ends with this
  // function.
  operands.assign(argv.begin() + optind, argv.begin() + argc);
  return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& given, const std::string& localeCodeset,
                      CommandLine& commandLine, std::string& error) {
  // A CommandLine used before is set back to its defaults, so that nothing of an earlier parse,
  // such as its excludes, stays in it.
  commandLine = CommandLine{};
  // The locale's own set, unless --encoding names another; one whose
  // characters are longer than a byte cannot fold byte by byte, and gets
  // code page 437 as it always did.
  std::string ignored;
  // The locale's set is no choice of the user's, so the reason it was refused is dropped and not
  // reported. This comes before the options are read so that --encoding can override it.
  if (!isUtf8(localeCodeset) && !chooseEncoding(localeCodeset, commandLine, ignored)) {
    commandLine.encoding = TextEncoding::Cp437;
  }
  bool caseSensitive = false;
  std::vector<std::string> positional;
  if (!readOptions(given, commandLine, caseSensitive, positional, error)) return false;
  // --help and --version need no operands, so they leave before the operands are checked. An
  // option refused earlier on the line or after them still makes the parse fail.
  if (commandLine.help || commandLine.version) return true;
  if (commandLine.verbose && commandLine.quiet) {
    error = "--verbose and --quiet do not go together";
    return false;
  }
  // Folding can be settled only now, when the last --encoding is known.
  commandLine.folding = caseSensitive ? CaseFolding::None : foldingOf(commandLine.encoding);
  // As in du and wc: the names come from one place.
  const std::size_t texts = commandLine.restore ? 0 : 2;
  const bool namesRead = !commandLine.namesFrom.empty();
  // texts is the number of operands that are not files, so positional[texts] is the first one too
  // many: with a list, "old new a.txt" has three operands against two and the message names a.txt.
  if (namesRead && positional.size() > texts) {
    error = "extra operand '" + visibleText(positional[texts]) +
            "': FILE operands cannot be combined with --files0-from";
    return false;
  }
  // A restore has no FIND or REPLACE, so all operands are files and the checks of the texts are
  // passed over. With a list, files may be empty.
  if (commandLine.restore) {
    if (positional.empty() && !namesRead) {
      error = "--restore needs at least one FILE";
      return false;
    }
    commandLine.files = positional;
    return true;
  }
  // Two operands are enough only when a list gives the files.
  if (positional.size() < 2 || (positional.size() == 2 && !namesRead)) {
    static const char* const kMissing[2][2] = {
        {"FIND, REPLACE and FILE are missing", "FIND and REPLACE are missing"},
        {"REPLACE and FILE are missing", "REPLACE is missing"}};
    // The table is indexed by the number of operands, 0 or 1, and by whether a list was given: one
    // operand with a list gives [1][1], "REPLACE is missing". Two operands must not reach it, as
    // it has no third row.
    error = positional.size() == 2 ? "FILE is missing" : kMissing[positional.size()][namesRead];
    return false;
  }
  if (!textBytes(positional[0], "FIND", commandLine, localeCodeset, commandLine.findText, error) ||
      !textBytes(positional[1], "REPLACE", commandLine, localeCodeset, commandLine.replaceText,
                 error)) {
    return false;
  }
  // Everything after this counts on at least one byte in FIND; the slash check reads find[0].
  if (commandLine.findText.empty()) {
    error = "FIND is empty";
    return false;
  }
  Bytes& replace = commandLine.replaceText;
  const Bytes& find = commandLine.findText;
  // Lengths count in converted bytes, not in characters: e acute is one byte in latin1 but two in
  // UTF-8, so it can replace "e" in the first and is refused in the second. Past this check, the
  // subtraction below cannot wrap round.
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
    // For FIND "colour" and REPLACE "color" this is 6 - 5 = 1, and --pad space makes REPLACE
    // "color" with one blank after it. Texts of equal length skip the whole switch, so --pad is
    // then not needed.
    const std::size_t missing = find.size() - replace.size();
    switch (commandLine.padding) {
      // This is the one padding that leaves REPLACE shorter than FIND, so code that uses the two
      // texts must not take their lengths to be equal.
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
  // What follows the two texts are the files. With a list there are exactly two operands, and the
  // range is empty.
  commandLine.files.assign(positional.begin() + 2, positional.end());
  return true;
}
}  // namespace swaptex
