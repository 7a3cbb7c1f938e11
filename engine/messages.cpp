/*
 * Builds the wording that a change and a restore give back. Small makers produce single lines,
 * either words or a path with its DOS and host forms, and callers string these into a Message.
 * That Message is later flattened by boxLinesOf, which keeps the lines and shows DOS paths, or by
 * oneLineOf, which joins them into running text and prefers host paths. Both take a line as a path
 * once either path is set, so the makers never mix text with a path. The sentences about a signal
 * bypass Message and join names their callers have already made visible.
 */
#include "engine/messages.h"

#include <cerrno>

#include "engine/run_support.h"
#include "platform/host_text.h"

namespace swaptex {

namespace {

// The indent of a path line in a box.
const Bytes kPathIndent = "    ";

}  // namespace

MessageLine words(const Bytes& text) {
  return {text, {}, {}};
}

MessageLine reasonWords(const Bytes& text) {
  return {text, {}, {}, true};
}

MessageLine pathLine(const Bytes& dosPath, const std::string& hostPath) {
  return {{}, dosPath, hostPath};
}

// Without a host path in the target, the one-argument pathLine looks it up from the DOS path.
MessageLine targetLine(const DerivedTarget& target, const Bytes& dosPath) {
  if (target.hostNamed) return hostPathLine(target.hostPath);
  return target.hostPath.empty() ? pathLine(dosPath) : pathLine(dosPath, target.hostPath);
}

MessageLine pathLine(const Bytes& dosPath) {
  std::string host;
  try {
    host = hostPathOf(dosPath);
  } catch (const DosError&) {
    // Named as the user gave it.
  }
  return pathLine(dosPath, host);
}

// Only the directory is turned into DOS form; the last component is appended under its host name.
// If the directory has no DOS form, the whole host path is shown through visibleText.
MessageLine hostPathLine(const std::string& hostPath) {
  Bytes shown;
  try {
    shown =
        dosPathOfHost(hostDirectoryOf(hostPath)) + "\\" + hostPath.substr(hostPath.rfind('/') + 1);
  } catch (const DosError&) {
    shown = visibleText(hostPath);
  }
  return pathLine(shown, hostPath);
}

// The spaces at both ends are padding for a box; oneLineOf trims them.
Bytes errorSentence(const DiskError& failure) {
  return " " + Bytes(diskErrorText(failure)) + ". ";
}

const Bytes kShrankSentence = " The file grew shorter while it was read. ";

std::string hostNameFor(const Bytes& dosPath) {
  try {
    return visibleText(hostPathOf(dosPath));
  } catch (const DosError&) {
    return visibleText(dosPath);
  }
}

namespace {

// Read-only as DOS has it (the disk refused it itself), or on a read-only
// file system; else the host refused the user.
bool isReadOnlyRefusal(const DiskError& failure) {
  // A host error of 0 means the host was not the one that refused. Any other number, such as
  // EACCES, gives false and the callers fall back to errorSentence.
  return failure.number == kPermissionDenied &&
         (failure.hostError == 0 || failure.hostError == EROFS);
}

}  // namespace

Bytes openFailureReason(const DiskError& failure) {
  if (isReadOnlyRefusal(failure)) return " It is read-only. ";
  switch (failure.number) {
    case kFileNotFound:
      return " It does not exist. ";
    case kPathNotFound:
      return " Its directory does not exist. ";
    case kPathFileAccessError:
      return " It is a directory or a device. ";
    case kNotTheChosenFile:
      return " Another file is at its name now. ";
    default:
      return errorSentence(failure);
  }
}

// The kind of entry is looked up now, after the failure, so it may differ from what caused it; a
// plain file or nothing there gets the general sentence at the end.
Bytes targetFailureReason(const DerivedTarget& target, const DiskError& failure) {
  if (isReadOnlyRefusal(failure)) return " It is read-only. ";
  if (failure.number != kPathFileAccessError) return errorSentence(failure);
  switch (entryKindOfTarget(target)) {
    case EntryKind::Link:
      return " It is a link. ";
    case EntryKind::Directory:
      return " It is a directory. ";
    case EntryKind::Special:
      return " It is a device or a pipe. ";
    case EntryKind::None:
    case EntryKind::RegularFile:
      break;
  }
  return " The name cannot be made here. ";
}

Bytes changesSaid(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " occurrence was" : " occurrences were");
}

// Appends to lines without clearing them. An untouched file is tested first, so closing and the
// counts matter only once something was written.
void sayWhereTheFileIs(bool fileTouched, Closing closing, std::int64_t changesWritten,
                       std::int64_t changesLogged, const MessageLine& backup, Message& lines) {
  if (!fileTouched) {
    lines.push_back(words(" The file was not changed. "));
  } else if (closing == Closing::TheFile) {
    // Every occurrence was written; only the flush failed.
    lines.push_back(
        words(" " + changesSaid(changesWritten) + " written, but the file may not be "));
    // Begins with a small letter so that oneLineOf carries on the sentence of the line before
    // without a full stop.
    lines.push_back(words(" wholly on the disk. "));
  } else if (closing == Closing::TheLog) {
    // The file was flushed whole: only the log's flush failed.
    lines.push_back(
        words(" " + changesSaid(changesWritten) + " changed and the file is on the disk, "));
    lines.push_back(words(" but the log may not be wholly on the disk. "));
  } else {
    lines.push_back(words(" The file is now partly changed: "));
    // With 10 logged and 7 written this says "7 of the 10 occurrences the log lists were changed";
    // with 7 and 7 it says "7 occurrences were changed; the log lists them".
    if (changesLogged > changesWritten) {
      lines.push_back(words(" " + std::to_string(changesWritten) + " of the " +
                            std::to_string(changesLogged) +
                            " occurrences the log lists were changed. "));
    } else {
      lines.push_back(words(" " + changesSaid(changesWritten) + " changed; the log lists them. "));
    }
  }
  lines.push_back(words(" The backup holds the original: "));
  lines.push_back(backup);
  lines.push_back(words(" "));
}

std::string stoppedBySignal(const std::string& where) {
  return "swaptex: stopped by a signal " + where;
}

std::string whereBeforeTheChange(const std::string& file, const std::string& backup) {
  return "before the change: " + file + " is unchanged and the backup " + backup +
         " was not replaced";
}

// The log and the count are used only when the file was touched.
std::string whereWhileChanging(const std::string& file, const std::string& backup,
                               const std::string& log, bool fileTouched,
                               std::int64_t changesWritten) {
  if (!fileTouched) {
    return "before the change: " + file + " is unchanged; the backup " + backup +
           " holds the original";
  }
  return "while changing " + file + ": the file is now partly changed; " +
         changesSaid(changesWritten) + " changed, the log " + log + " lists them, and the backup " +
         backup + " holds the original";
}

std::string whereAfterTheChange(const std::string& file, const std::string& backup) {
  return "after the change of " + file + ": the backup " + backup + " holds the original";
}

std::string whereBeforeTheFiles(const std::string& file) {
  return "before the change of " + file + ": it and the files after it were not changed";
}

std::vector<Bytes> boxLinesOf(const Message& message) {
  std::vector<Bytes> lines;
  for (const MessageLine& line : message) {
    if (line.dosPath.empty() && line.hostPath.empty()) {
      lines.push_back(line.text);
    } else {
      // The indent is taken off the width first, so indent and path together fit the box line.
      // Lines of words pass through unshortened.
      lines.push_back(kPathIndent +
                      shortenPathLeft(line.dosPath, kBoxLineWidth - kPathIndent.size()));
    }
  }
  return lines;
}

// Example: "Cannot put the backup back:", a path, the reason "It does not exist." and "Nothing was
// changed." become "Cannot put the backup back: /d/X.BAK: It does not exist. Nothing was changed."
std::string oneLineOf(const Message& message) {
  // A box breaks its lines where they are full; a line of words that goes
  // on with a small letter is the same sentence.
  const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto endsOpen = [&](char c) { return isLower(c) || isUpper(c) || (c >= '0' && c <= '9'); };
  std::string text;
  bool afterPath = false;
  for (const MessageLine& line : message) {
    const bool isPath = !line.hostPath.empty() || !line.dosPath.empty();
    std::string part;
    if (!line.hostPath.empty()) {
      part = visibleText(line.hostPath);
    } else if (!line.dosPath.empty()) {
      part = visibleText(line.dosPath);
    } else {
      const std::size_t first = line.text.find_first_not_of(' ');
      // Blank spacer lines are skipped without resetting afterPath, so a reason still gets its
      // colon when one stands between it and the path.
      if (first == Bytes::npos) continue;
      const std::size_t last = line.text.find_last_not_of(' ');
      part = line.text.substr(first, last - first + 1);
    }
    if (!text.empty()) {
      const bool goesOn = isPath || isLower(part.front());
      // The colon is tried first, so a reason gets it whatever letter it starts with. Otherwise a
      // full stop is added after a path unless the next part goes on, and between words only where
      // a letter or digit meets a capital; existing punctuation is thus not doubled.
      if (afterPath && line.reason) {
        text += ':';
      } else if (!goesOn && (afterPath || (endsOpen(text.back()) && isUpper(part.front())))) {
        text += '.';
      }
      text += ' ';
    }
    text += part;
    afterPath = isPath;
  }
  return text;
}

// A number that is not negative gets a space in place of the sign, and each ends with one: 7 gives
// " 7 " and -7 gives "-7 ".
Bytes printedNumber(std::int64_t number) {
  Bytes text(number < 0 ? "" : " ");
  text += std::to_string(number);
  text += ' ';
  return text;
}

// Two spaces precede a position that is not negative, one from the words and one from
// printedNumber: "ABC found at  7 ".
Bytes occurrenceLine(const Bytes& upperFindText, std::int64_t position) {
  return upperFindText + " found at " + printedNumber(position);
}

// Keeps the end of the path, where the file name is: "C:\DATA\FILE.TXT" at width 12 becomes
// "...\FILE.TXT".
Bytes shortenPathLeft(const Bytes& path, std::size_t width) {
  if (path.size() <= width) return path;
  // Returns before the subtraction below, which is unsigned and would wrap for a width under 3.
  if (width <= 3) return Bytes(width, '.');
  return "..." + path.substr(path.size() - (width - 3));
}

}  // namespace swaptex
