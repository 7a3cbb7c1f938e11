/*
 * Writes what a run tells its user: occurrences, changes and restores on out; errors, the progress
 * bar and the closing summary on err. startOutput must come first, since the later calls find the
 * options and both streams in the RunOutput it fills, and endOutput comes last to check that the
 * output arrived. The bar stands on an unfinished line, so whatever prints clears it first and a
 * later update draws it again. A Preview carries an open file and its count of line feeds from one
 * occurrence to the next until closePreview.
 */
#include "app/cli_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host_text.h"

namespace swaptex {

namespace {

// The bytes a preview shows on either side of an occurrence.
constexpr std::int64_t kContextBytes = 24;

std::string counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A number as people read it at any size: 1,000.
std::string grouped(std::int64_t number) {
  std::string digits = std::to_string(number);
  const std::size_t first = number < 0 ? 1 : 0;
  // Commas go in from the right, so the places still to come do not shift: 1234567 becomes
  // 1234,567 and then 1,234,567. A minus sign is left out of the count, or -100 would become
  // -,100.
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

// A byte count as people read it.
std::string bytesSaid(std::int64_t bytes) {
  return counted(bytes, "byte", "bytes");
}

// Up to count bytes at offset of an open file, fewer only at its end; 0
// where it cannot be read.
std::size_t readSpanOrNone(int file, std::int64_t offset, char* data, std::size_t count) {
  try {
    // An error and the end of the file both come out as 0 bytes, since a caller does the same for
    // either: it gives up the preview.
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
  // The mark is set before the attempt, so a file that cannot be opened is tried once and not
  // again for every occurrence. A file of 0 stands for none open.
  if (!preview.opened) {
    preview.opened = true;
    try {
      preview.file = openChosenFile(chosen, false);
    } catch (const DosError&) {
      // Not there, or no longer the chosen file: no preview.
    }
  }
  if (preview.file == 0) return false;
  // Occurrences that come in rising order let the count go on from the last one, so the file is
  // read through once. An earlier offset has to count again from the start.
  if (offset < preview.scanned) {
    preview.scanned = 0;
    preview.lineFeeds = 0;
  }
  // The buffer is static to keep 64 KiB off the stack; all calls share it, so previews must not
  // run in two threads at once.
  static char buffer[1 << 16];
  while (preview.scanned < offset) {
    // The read stops at offset, so that only line feeds before the occurrence are counted.
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, offset - preview.scanned));
    const std::size_t got = readSpanOrNone(preview.file, preview.scanned, buffer, want);
    if (got == 0) return false;
    preview.lineFeeds += std::count(buffer, buffer + got, '\n');
    preview.scanned += static_cast<std::int64_t>(got);
  }
  line = preview.lineFeeds + 1;
  // Near the start of the file there is less to show: offset 10 gives from 0 and before 10, while
  // offset 100 gives 76 and 24.
  const std::int64_t from = std::max<std::int64_t>(0, offset - kContextBytes);
  const auto before = static_cast<std::size_t>(offset - from);
  std::string window(before + length + kContextBytes, '\0');
  const std::size_t got = readSpanOrNone(preview.file, from, window.data(), window.size());
  // The occurrence itself must be there in full; the bytes after it may be fewer, at the end of
  // the file.
  if (got < before + length) return false;
  const bool cutAtEnd = got == window.size();
  window.resize(got);
  std::size_t first = 0;
  // The search for the line's start begins just before the occurrence, so a line feed within FIND
  // does not count. In "ab\ncdXYZ" with XYZ found, before is 5, the line feed is at 2 and first is
  // 3. With before at 0 the subtraction would wrap round, hence the test.
  const std::size_t lineFeed = window.rfind('\n', before == 0 ? 0 : before - 1);
  if (before > 0 && lineFeed != std::string::npos) first = lineFeed + 1;
  // A carriage return ends the line as well, so that a line ending in CR LF does not show an
  // escaped CR.
  std::size_t last = window.find_first_of("\r\n", before + length);
  const bool cutRight = last == std::string::npos && cutAtEnd;
  if (last == std::string::npos) last = window.size();
  const bool cutLeft = first == 0 && from > 0 && (before == 0 || lineFeed == std::string::npos);
  context = (cutLeft ? "..." : "") +
            visibleText(std::string_view(window).substr(first, last - first)) +
            (cutRight ? "..." : "");
  return true;
}

// "1,000 files: 500 changed (500 occurrences), 500 without a match, 0 failed".
std::string summaryOf(const CommandLine& commandLine, const RunTally& tally) {
  std::string line = countedGrouped(tally.files, "file", "files") + ": " + grouped(tally.changed);
  if (commandLine.restore) {
    line += std::string(commandLine.dryRun ? " to restore, " : " restored, ") +
            grouped(tally.unchanged) + " already holding " +
            (tally.unchanged == 1 ? "its" : "their") + " backup";
  } else {
    line += std::string(commandLine.dryRun ? " with a match (" : " changed (") +
            countedGrouped(tally.occurrences, "occurrence", "occurrences") + "), " +
            grouped(tally.unchanged) + " without a match";
  }
  line += ", " + grouped(tally.failed) + " failed";
  if (commandLine.dryRun) line += "; nothing written";
  return line;
}

}  // namespace

void ProgressBar::update(std::int64_t fileNumber, double filesDone, std::int64_t done,
                         std::int64_t total) {
  // Without a positive total there is no share to work out.
  if (!enabled || total <= 0) return;
  // A dry run only reads: half the work of a change.
  if (dryRun) total /= 2;
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - start).count();
  // A run shorter than half a second shows no bar at all. The wait also keeps elapsed well above
  // zero for the division that gives the speed.
  if (elapsed < 0.5) return;
  // Once shown, the bar is redrawn at most ten times a second, however often update is called.
  if (shown && now - drawnAt < std::chrono::milliseconds(100)) return;
  drawnAt = now;
  shown = true;
  constexpr int kWidth = 30;
  // The share is held to 1 because kWidth - filled must not go below zero: as a string's length it
  // would become a huge number.
  const double fileShare = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  const double share =
      files > 1 ? std::min(1.0, filesDone / static_cast<double>(files)) : fileShare;
  // A share of 0.5 fills 15 of the 30 places; the fraction is dropped, so the bar is full only at
  // 1.
  const int filled = static_cast<int>(share * kWidth);
  const std::string bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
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
  // The line has no line feed at its end, so it might otherwise stay in a buffer.
  std::fflush(err);
}

// This does nothing unless a bar is on the screen, so it can be called before any line. Without
// it, text would be written over the bar and leave its tail behind.
void ProgressBar::clear() {
  if (!shown) return;
  std::fputs("\r\x1b[K", err);
  std::fflush(err);
  shown = false;
}

// Only the address of commandLine is kept, so it must outlive output. The bar depends on err being
// a terminal, not out, so it still shows when the results go to a file or a pipe.
void startOutput(RunOutput& output, const CommandLine& commandLine, std::FILE* out, std::FILE* err,
                 std::int64_t files) {
  output.commandLine = &commandLine;
  output.out = out;
  output.err = err;
  output.bar.err = err;
  output.bar.enabled = !commandLine.quiet && isatty(fileno(err)) && terminalRedrawsLines();
  output.bar.dryRun = commandLine.dryRun;
  output.bar.files = files;
}

void flushOut(RunOutput& output) {
  // The first error is kept, since errno may be changed by any later call and endOutput needs the
  // cause at the very end.
  if (std::fflush(output.out) != 0 && output.outError == 0) output.outError = errno;
}

void sayOnErr(RunOutput& output, const std::string& name, const std::string& text) {
  output.bar.clear();
  std::fprintf(output.err, "swaptex: %s: %s\n", name.c_str(), text.c_str());
}

void saySameFile(RunOutput& output, const std::string& name, const std::string& earlier) {
  if (output.commandLine->quiet) return;
  output.bar.clear();
  std::fprintf(output.out, "%s: the same file as %s; left as that run left it\n", name.c_str(),
               earlier.c_str());
}

bool listsOccurrences(const CommandLine& commandLine) {
  // A dry run lists occurrences even without --verbose, as the list is its result; --quiet turns
  // that off.
  return !commandLine.quiet && (commandLine.verbose || commandLine.dryRun);
}

void sayFound(RunOutput& output, Preview& preview, const std::string& name,
              const ChosenFile& chosen, std::int64_t position) {
  const CommandLine& commandLine = *output.commandLine;
  const bool previewed = commandLine.verbose && commandLine.dryRun;
  output.bar.clear();
  std::int64_t line = 0;
  std::string context;
  // Positions count from 1 and offsets from 0, hence the subtraction. Where no preview can be had,
  // the plain line is printed, so no occurrence is left out.
  if (previewed &&
      previewOf(preview, chosen, position - 1, commandLine.findText.size(), line, context)) {
    std::fprintf(output.out, "%s:%lld: found at %lld: %s\n", name.c_str(),
                 static_cast<long long>(line), static_cast<long long>(position), context.c_str());
  } else {
    std::fprintf(output.out, "%s: found at %lld\n", name.c_str(), static_cast<long long>(position));
  }
}

// The Preview is not changed, so it still holds the number of the closed file: close it once and
// do not use it again.
void closePreview(const Preview& preview) {
  if (preview.file == 0) return;
  try {
    closeFile(preview.file);
  } catch (const DosError&) {
    // Only read: nothing of it is lost.
  }
}

void sayChange(RunOutput& output, const std::string& name, const ChangeResult& result) {
  const CommandLine& commandLine = *output.commandLine;
  // This does not return, since the changes made may still have to be reported below; a failure
  // does, as no count is printed after it.
  if (result.fileReplaced) {
    sayOnErr(output, name,
             "another program replaced the file meanwhile; the file now at its name was not "
             "changed");
  }
  if (!result.failure.empty()) {
    sayOnErr(output, name, oneLineOf(result.failure));
    return;
  }
  // With --quiet, only a file with changes, or with matches in a dry run, gets its line.
  if (result.changeCount == 0 && commandLine.quiet) return;
  output.bar.clear();
  if (result.changeCount == 0) {
    // No change was made in either case, but alreadyReplaced tells whether FIND was there with
    // REPLACE already in its place.
    std::fprintf(output.out, "%s: %s\n", name.c_str(),
                 result.alreadyReplaced > 0 ? "no change" : "no match");
  } else if (commandLine.dryRun) {
    std::fprintf(output.out, "%s: %s, nothing written\n", name.c_str(),
                 counted(result.changeCount, "match", "matches").c_str());
  } else {
    std::fprintf(output.out, "%s: %s\n", name.c_str(),
                 counted(result.changeCount, "change", "changes").c_str());
  }
}

void sayRestore(RunOutput& output, const std::string& name, const RestoreResult& result) {
  const CommandLine& commandLine = *output.commandLine;
  if (!result.failure.empty()) {
    sayOnErr(output, name, oneLineOf(result.failure));
    return;
  }
  // --quiet drops only the file that needed nothing; one restored, or one a dry run would restore,
  // is still named.
  if (commandLine.quiet && result.alreadyEqual) return;
  if (result.alreadyEqual) {
    std::fprintf(output.out, "%s: already holds its backup; nothing written\n", name.c_str());
  } else if (commandLine.dryRun) {
    std::fprintf(output.out, "%s: would restore %s in %s from its backup; nothing written\n",
                 name.c_str(), bytesSaid(result.bytesDiffering).c_str(),
                 counted(result.blocksDiffering, "block", "blocks").c_str());
  } else {
    std::fprintf(output.out, "%s: restored from its backup\n", name.c_str());
  }
}

bool endOutput(RunOutput& output, const RunTally& tally) {
  const CommandLine& commandLine = *output.commandLine;
  output.bar.clear();
  // With --json the summary is its last object.
  if (tally.named > 1 && !commandLine.quiet && !commandLine.json) {
    std::fprintf(output.err, "%s\n", summaryOf(commandLine, tally).c_str());
  }
  // What was printed must have arrived: a full disk or a closed pipe is no
  // success.
  flushOut(output);
  // The stream remembers a failed write from any point of the run, so this catches one even when
  // the last flush went well. The cause is known only if flushOut met it; otherwise the general
  // words are used.
  if (std::ferror(output.out)) {
    std::fprintf(
        output.err, "swaptex: write error: %s\n",
        output.outError != 0 ? std::strerror(output.outError) : "the output could not be written");
    return false;
  }
  return true;
}

}  // namespace swaptex
