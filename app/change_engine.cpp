#include "app/change_engine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/dos_names.h"
#include "platform/host_text.h"
#include "platform/terminal_backend.h"
#include "platform/timing.h"
#include "ui/text_box.h"

namespace swaptex {

namespace {

// The file is searched in chunks of whole blocks, each read with enough of
// the next block to finish an occurrence that starts near its end. Chunks
// that stay in the processor's cache copy and search fastest.
constexpr std::size_t kChunkBytes = std::size_t{128} << 10;
static_assert(kChunkBytes % kBlockSize == 0);
constexpr std::size_t kCopyChunkBytes = std::size_t{128} << 10;

// The progress window and its text window.
constexpr int kFrameTop = 4;
constexpr int kFrameLeft = 10;
constexpr int kFrameBottom = 23;
constexpr int kFrameRight = 71;
constexpr int kFrameColour = 14;
constexpr int kWindowBlue = 1;
constexpr int kTextColour = 7;
// Where the share done stands on the bottom edge: " 42% " right-aligned in a
// field of six that ends two columns inside the corner.
constexpr int kShareColumn = 65;
constexpr int kShareWidth = 6;
constexpr double kShareInterval = 0.25;

// The widest line a centred box can show, and the indent of a path line.
constexpr std::size_t kBoxLineWidth = 73;
const Bytes kPathIndent = "    ";

TextTable gLastFailure;

// ---------------------------------------------------------------- names

std::size_t nameStart(const Bytes& path) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut != Bytes::npos) return cut + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

Bytes derivedName(const Bytes& fileName, const char* extension) {
  const std::size_t dot = fileName.find('.', nameStart(fileName));
  return fileName.substr(0, dot == Bytes::npos ? fileName.size() : dot) + "." + extension;
}

Bytes directoryOf(const Bytes& fileName) {
  const Bytes directory = fileName.substr(0, nameStart(fileName));
  return directory.empty() ? Bytes(".") : directory;
}

// The DOS name of the chosen file itself, as the disk resolves it.
Bytes chosenAliasOf(const Bytes& fileName) {
  Bytes alias = upperCase(fileName.substr(nameStart(fileName)));
  while (alias.size() > 1 && alias.back() == '.') alias.pop_back();
  return alias;
}

Bytes pathLine(const Bytes& path) {
  return kPathIndent + shortenPathLeft(path, kBoxLineWidth - kPathIndent.size());
}

// For messages on stderr, where the user needs the host's name, shown so
// that no byte of it can act on the terminal.
std::string hostNameFor(const Bytes& dosPath) {
  try {
    return visibleText(hostPathOf(dosPath));
  } catch (const DosError&) {
    return visibleText(dosPath);
  }
}

// ---------------------------------------------------------------- boxes

// The caller gets the pointer shown, however often it was hidden before.
void showPointer(int mousePresent) {
  for (int i = 0; mousePresent && !console().pointerShown && i < 16; ++i) mouseShow();
}

void showFailure(const std::vector<Bytes>& lines, int mousePresent) {
  gLastFailure.assign(1, Bytes());
  for (const Bytes& line : lines) gLastFailure.push_back(line.substr(0, kBoxLineWidth));
  gLastFailure.push_back(Bytes());
  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  int top = 0;
  int left = 0;
  showTextBox(gLastFailure, "", 0, mousePresent, 1, top, left, 4, 0x70, 1, 1);
  showPointer(mousePresent);
}

// A file that grew shorter while it was read: another program cut it.
struct FileShrank {};

Bytes errorSentence(int number) {
  return " " + Bytes(dosErrorText(number)) + ". ";
}

const Bytes kShrankSentence = " The file grew shorter while it was read. ";

Bytes openFailureReason(int number) {
  switch (number) {
    case kFileNotFound:
      return " It does not exist. ";
    case kPathNotFound:
      return " Its directory does not exist. ";
    case kPermissionDenied:
      return " It is read-only. ";
    case kPathFileAccessError:
      return " It is a directory or a device. ";
    default:
      return errorSentence(number);
  }
}

Bytes targetFailureReason(const Bytes& name, int number) {
  if (number == kPermissionDenied) return " It is read-only. ";
  if (number != kPathFileAccessError) return errorSentence(number);
  switch (entryKindOf(name)) {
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

// ---------------------------------------------------------------- files

void closeQuietly(int& file) {
  if (file == 0) return;
  const int number = file;
  file = 0;
  try {
    closeFile(number);
  } catch (const DosError&) {
    // The run already failed or is being stopped; the first error is the one told.
  }
}

// Closing flushes; the number is forgotten first, since the file is closed
// even when the flush fails.
void closeChecked(int& file) {
  const int number = file;
  file = 0;
  closeFile(number);
}

bool allZero(const Bytes& bytes) {
  return bytes.empty() ||
         (bytes[0] == '\0' && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// Copies length bytes from one open file to another at the same offsets,
// in one pass of nothing for an empty file. Chunks of zeros are left as
// holes in the new file (it starts empty, so they read as zeros), except the
// last, which gives the copy its length. afterChunk(chunk, done) runs after
// each chunk is written.
template <typename AfterChunk>
void copyBetween(int from, int to, std::int64_t length, AfterChunk afterChunk) {
  Bytes chunk;
  std::int64_t offset = 0;
  do {
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kCopyChunkBytes), length - offset));
    readBytesInto(from, offset, count, chunk);
    if (chunk.size() != count) throw FileShrank{};
    const bool last = offset + static_cast<std::int64_t>(count) >= length;
    if (last || !allZero(chunk)) {
      writeBytes(to, offset, chunk);
      startWriteBack(to, offset, static_cast<std::int64_t>(count));
    }
    offset += static_cast<std::int64_t>(count);
    afterChunk(chunk, offset);
  } while (offset < length);
}

// Whether two open files hold the same bytes.
bool sameContent(int a, int b) {
  const std::int64_t length = fileLength(a);
  if (fileLength(b) != length) return false;
  Bytes chunkA;
  Bytes chunkB;
  for (std::int64_t offset = 0; offset < length;
       offset += static_cast<std::int64_t>(kCopyChunkBytes)) {
    readBytesInto(a, offset, kCopyChunkBytes, chunkA);
    readBytesInto(b, offset, kCopyChunkBytes, chunkB);
    if (chunkA != chunkB) return false;
  }
  return true;
}

// ---------------------------------------------------------------- search

// The search text upper-cased, and the bytes that fold to its first and
// last byte, so that a vector scan can find candidates in both cases.
struct Pattern {
  Bytes upper;
  unsigned char fold[256] = {};
  std::vector<unsigned char> firstBytes;
  std::vector<unsigned char> lastBytes;
};

Pattern makePattern(const Bytes& upperText) {
  Pattern pattern;
  pattern.upper = upperText;
  for (int byte = 0; byte < 256; ++byte) {
    pattern.fold[byte] = upperCaseByte(static_cast<unsigned char>(byte));
  }
  const auto first = static_cast<unsigned char>(upperText.front());
  const auto last = static_cast<unsigned char>(upperText.back());
  for (int byte = 0; byte < 256; ++byte) {
    if (pattern.fold[byte] == first) pattern.firstBytes.push_back(static_cast<unsigned char>(byte));
    if (pattern.fold[byte] == last) pattern.lastBytes.push_back(static_cast<unsigned char>(byte));
  }
  return pattern;
}

bool matchesAt(const Pattern& pattern, const unsigned char* at) {
  const std::size_t length = pattern.upper.size();
  for (std::size_t i = 0; i < length; ++i) {
    if (pattern.fold[at[i]] != static_cast<unsigned char>(pattern.upper[i])) return false;
  }
  return true;
}

// The first occurrence that starts at from or later and before startLimit
// and ends within size bytes; npos when there is none.
std::size_t findOccurrence(const Pattern& pattern, const unsigned char* data, std::size_t size,
                           std::size_t from, std::size_t startLimit) {
  const std::size_t length = pattern.upper.size();
  if (size < length) return Bytes::npos;
  const std::size_t end = std::min(startLimit, size - length + 1);
  std::size_t i = from;
#if defined(__SSE2__)
  if (pattern.firstBytes.size() <= 2 && pattern.lastBytes.size() <= 2) {
    // Candidates: the first and the last byte both match, in either case.
    const auto splat = [](const std::vector<unsigned char>& bytes, std::size_t k) {
      return _mm_set1_epi8(static_cast<char>(bytes[std::min(k, bytes.size() - 1)]));
    };
    const __m128i first0 = splat(pattern.firstBytes, 0);
    const __m128i first1 = splat(pattern.firstBytes, 1);
    const __m128i last0 = splat(pattern.lastBytes, 0);
    const __m128i last1 = splat(pattern.lastBytes, 1);
    // Every start of a step lies before end, so both loads stay inside.
    for (; i + 16 <= end; i += 16) {
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + length - 1));
      const __m128i heads =
          _mm_or_si128(_mm_cmpeq_epi8(head, first0), _mm_cmpeq_epi8(head, first1));
      const __m128i tails = _mm_or_si128(_mm_cmpeq_epi8(tail, last0), _mm_cmpeq_epi8(tail, last1));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(heads, tails)));
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (matchesAt(pattern, data + at)) return at;
        mask &= mask - 1;
      }
    }
  }
#endif
  const auto first = static_cast<unsigned char>(pattern.upper.front());
  for (; i < end; ++i) {
    if (pattern.fold[data[i]] == first && matchesAt(pattern, data + i)) return i;
  }
  return Bytes::npos;
}

// ---------------------------------------------------------------- the run

struct ChangeRun {
  Bytes fileName;
  Bytes backupName;
  Bytes logName;
  int mousePresent = 0;
  int dataFile = 0;
  int logFile = 0;
  std::int64_t length = 0;
  DerivedTarget backup;
  DerivedTarget log;
  // The record that a change is under way, and whether it is on the disk.
  ChangeRecord record;
  bool recorded = false;
  // A block of the file may have changed (a write of one was begun).
  bool fileTouched = false;
  // Occurrences whose blocks are written.
  std::int64_t changesWritten = 0;
  bool fileReplaced = false;
  bool lineShown = false;
  double shareShownAt = 0;
  bool shareShown = false;
  // The box of a failure while signals were held off, shown once they act
  // again: a hang-up meanwhile must not leave the program waiting in it.
  std::vector<Bytes> failure;
};

// While the file is unchanged the record that a change is under way has
// nothing to guard; once a block may have changed it stays, so that the
// next run keeps the backup.
void dropRecordIfUntouched(ChangeRun& run) {
  if (!run.recorded || run.fileTouched) return;
  try {
    removeChangeRecord(run.record);
    run.recorded = false;
  } catch (const DosError&) {
    // A stale record only costs a comparison with the backup next time.
  }
}

Bytes changesSaid(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " occurrence was" : " occurrences were");
}

[[noreturn]] void stopForSignal(ChangeRun& run, int signal, const std::string& what) {
  dropRecordIfUntouched(run);
  closeQuietly(run.dataFile);
  closeQuietly(run.logFile);
  exitForSignal(signal, "swaptex: stopped by a signal " + what);
}

[[noreturn]] void stopChangeForSignal(ChangeRun& run, int signal) {
  if (!run.fileTouched) {
    stopForSignal(run, signal,
                  "before the change: " + hostNameFor(run.fileName) + " is unchanged; the backup " +
                      hostNameFor(run.backupName) + " holds the original");
  }
  stopForSignal(
      run, signal,
      "while changing " + hostNameFor(run.fileName) + ": the file is now partly changed; " +
          changesSaid(run.changesWritten) + " changed, the log " + hostNameFor(run.logName) +
          " lists them, and the backup " + hostNameFor(run.backupName) + " holds the original");
}

void showShare(ChangeRun& run, std::int64_t done, std::int64_t total, bool final) {
  if (total <= 0) return;
  const double now = backend().monotonicSeconds();
  if (final ? !run.shareShown : now - run.shareShownAt < kShareInterval) return;
  run.shareShownAt = now;
  run.shareShown = true;
  const auto percent =
      static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  const Bytes label = " " + std::to_string(std::clamp(percent, 0, 100)) + "% ";
  const Bytes field = Bytes(kShareWidth - label.size(), '\xC4') + label;
  Bytes cells;
  const char attribute = static_cast<char>(kWindowBlue * 16 + kFrameColour);
  for (const char c : field) {
    cells += c;
    cells += attribute;
  }
  writeCells(cellOffset(kFrameBottom, kShareColumn), cells);
}

// The line goes under the previous one, so that a full window shows the
// last 18 lines.
void showOccurrence(ChangeRun& run, const Bytes& line) {
  if (run.lineShown) newLine();
  writeText(line);
  run.lineShown = true;
}

void drawProgressWindow() {
  drawGrowingBox(kFrameTop, kFrameLeft, kFrameBottom, kFrameRight, kFrameColour, kWindowBlue);
  writeAt(kFrameTop, 14, "[               ]", kFrameColour, kWindowBlue);
  writeAt(kFrameTop, 15, " Swaptex v 4.2 ", 15, kWindowBlue);
  setColourPair(kTextColour, kWindowBlue);
  setTextWindow(kFrameTop + 1, kFrameLeft + 1, kFrameBottom - 1, kFrameRight - 1);
  clearScreen();
}

// Whether the text occurs in a file read chunk by chunk: each chunk is
// searched as it comes, with the seam to the one before it.
struct StreamSearch {
  const Pattern* pattern = nullptr;
  Bytes tail;  // the last bytes read, one fewer than the text
  bool found = false;

  void feed(const Bytes& chunk) {
    if (found) return;
    const std::size_t keep = pattern->upper.size() - 1;
    if (!tail.empty()) {
      Bytes seam = tail + chunk.substr(0, keep);
      const auto* data = reinterpret_cast<const unsigned char*>(seam.data());
      found = findOccurrence(*pattern, data, seam.size(), 0, tail.size()) != Bytes::npos;
    }
    if (!found) {
      const auto* data = reinterpret_cast<const unsigned char*>(chunk.data());
      found = findOccurrence(*pattern, data, chunk.size(), 0, chunk.size()) != Bytes::npos;
    }
    if (chunk.size() >= keep) {
      tail.assign(chunk, chunk.size() - keep, keep);
    } else {
      tail += chunk;
      if (tail.size() > keep) tail.erase(0, tail.size() - keep);
    }
  }
};

enum class BackupOutcome { Made, NothingFound, Failed };

// The fresh backup, searched for the text while it is copied. Only when the
// text occurs is it brought to the disk and put in place of the old one; a
// file without it leaves the old backup as it was. Failed: the box lines
// are in run.failure.
BackupOutcome makeBackup(ChangeRun& run, const Pattern& pattern) {
  TemporaryFile temporary;
  const auto fail = [&](const Bytes& reason) {
    discardTemporaryFile(temporary);
    closeQuietly(run.dataFile);
    run.failure = {" ",    " Cannot make the backup ", pathLine(run.backupName),
                   reason, " Nothing was changed. ",   " "};
    return BackupOutcome::Failed;
  };
  try {
    temporary = createTemporaryFile(directoryOf(run.fileName));
    StreamSearch search{&pattern, {}, false};
    copyBetween(run.dataFile, temporary.file, run.length,
                [&](const Bytes& chunk, std::int64_t done) {
                  search.feed(chunk);
                  showShare(run, done, 2 * run.length, false);
                  const int signal = pendingTerminationSignal();
                  if (signal != 0 && done < run.length) {
                    discardTemporaryFile(temporary);
                    stopForSignal(run, signal,
                                  "before the change: " + hostNameFor(run.fileName) +
                                      " is unchanged and the backup " +
                                      hostNameFor(run.backupName) + " was not replaced");
                  }
                });
    if (!search.found) {
      discardTemporaryFile(temporary);
      return BackupOutcome::NothingFound;
    }
    copyPermissionBits(run.dataFile, temporary.file);
    commitTemporaryFile(temporary, run.backup);
    return BackupOutcome::Made;
  } catch (const DosError& error) {
    return fail(errorSentence(error.number));
  } catch (const FileShrank&) {
    return fail(kShrankSentence);
  }
}

// The new log, made under a temporary name and put in place of the old one
// before the file changes, so that nothing is ever written through a link
// at its name; the run goes on appending to it.
void startLog(ChangeRun& run) {
  TemporaryFile temporary = createTemporaryFile(directoryOf(run.fileName));
  try {
    writeLine(temporary.file, "Location log for " + run.fileName);
    writeLine(temporary.file, Bytes(75, '\xC4'));
    run.logFile = publishTemporaryFile(temporary, run.log);
  } catch (const DosError&) {
    discardTemporaryFile(temporary);
    throw;
  }
}

// Writes the blocks of a chunk that hold a change, each run of neighbours
// in one write, and counts the occurrences (starting at hits) that each
// write completed.
void writeChangedBlocks(ChangeRun& run, std::int64_t chunkStart, const Bytes& chunk,
                        const std::vector<char>& changed, const std::vector<std::size_t>& hits,
                        Bytes& scratch) {
  const std::size_t blocks = changed.size();
  std::size_t hit = 0;
  for (std::size_t block = 0; block < blocks;) {
    if (!changed[block]) {
      ++block;
      continue;
    }
    std::size_t end = block;
    while (end < blocks && changed[end]) ++end;
    const std::size_t begin = block * kBlockSize;
    const std::size_t stop = std::min(end * kBlockSize, chunk.size());
    scratch.assign(chunk, begin, stop - begin);
    run.fileTouched = true;
    writeBytes(run.dataFile, chunkStart + static_cast<std::int64_t>(begin), scratch);
    // An occurrence lies inside one run of changed blocks.
    while (hit < hits.size() && hits[hit] < stop) {
      ++run.changesWritten;
      ++hit;
    }
    block = end;
  }
}

// The log, the search and the changes. kChangeFailed after a failure (its
// box lines in run.failure).
std::int64_t changeFile(ChangeRun& run, const Pattern& pattern, const Bytes& replaceText) {
  const char* doing = "making the log";
  std::int64_t changeCount = 0;
  const auto fail = [&](const Bytes& reason) {
    dropRecordIfUntouched(run);
    closeQuietly(run.dataFile);
    closeQuietly(run.logFile);
    run.failure = {" ", " The change stopped: ", reason};
    if (run.fileTouched) {
      run.failure.push_back(" The file is now partly changed: ");
      run.failure.push_back(" " + changesSaid(run.changesWritten) +
                            " changed; the log lists them. ");
    } else {
      run.failure.push_back(" The file was not changed. ");
    }
    run.failure.push_back(" The backup holds the original: ");
    run.failure.push_back(pathLine(run.backupName));
    run.failure.push_back(" ");
    return kChangeFailed;
  };
  try {
    startLog(run);
    doing = "recording the change";
    writeChangeRecord(run.record);
    run.recorded = true;

    const Bytes& upperFind = pattern.upper;
    const std::size_t length = upperFind.size();
    // Whole blocks past the chunk, enough to finish an occurrence in them.
    const std::size_t reach = (length - 1 + kBlockSize - 1) / kBlockSize * kBlockSize;
    Bytes chunk;
    Bytes logText;
    Bytes scratch;
    std::vector<char> changed;
    std::vector<std::size_t> hits;
    std::int64_t searchFrom = 0;
    for (std::int64_t chunkStart = 0; chunkStart < run.length;
         chunkStart += static_cast<std::int64_t>(kChunkBytes)) {
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(kChunkBytes + reach), run.length - chunkStart));
      doing = "reading the file";
      readBytesInto(run.dataFile, chunkStart, want, chunk);
      if (chunk.size() != want) throw FileShrank{};

      auto* data = reinterpret_cast<unsigned char*>(chunk.data());
      const std::size_t startLimit = std::min(kChunkBytes, chunk.size());
      changed.assign((chunk.size() + kBlockSize - 1) / kBlockSize, 0);
      hits.clear();
      auto from = static_cast<std::size_t>(searchFrom - chunkStart);
      for (;;) {
        const std::size_t at = findOccurrence(pattern, data, chunk.size(), from, startLimit);
        if (at == Bytes::npos) break;
        const Bytes line =
            occurrenceLine(upperFind, chunkStart + static_cast<std::int64_t>(at) + 1);
        showOccurrence(run, line);
        logText += line;
        logText += "\r\n";
        ++changeCount;
        std::memcpy(data + at, replaceText.data(), length);
        for (std::size_t block = at / kBlockSize; block <= (at + length - 1) / kBlockSize;
             ++block) {
          changed[block] = 1;
        }
        hits.push_back(at);
        from = at + length;
      }
      searchFrom = chunkStart + static_cast<std::int64_t>(std::max(from, startLimit));

      if (!hits.empty()) {
        // The log holds every occurrence of a block before the block is written.
        doing = "writing the log";
        writeNext(run.logFile, logText);
        logText.clear();
        doing = "writing the file";
        writeChangedBlocks(run, chunkStart, chunk, changed, hits, scratch);
        startWriteBack(run.dataFile, chunkStart, static_cast<std::int64_t>(chunk.size()));
      }
      showShare(run, run.length + chunkStart + static_cast<std::int64_t>(startLimit),
                2 * run.length, false);
      if (const int signal = pendingTerminationSignal(); signal != 0) {
        stopChangeForSignal(run, signal);
      }
    }
    // An editor may have put a new version at the name meanwhile: the
    // changes then went to the old one.
    run.fileReplaced = !fileStillAtItsName(run.dataFile);
    doing = "closing the file";
    closeChecked(run.dataFile);
    doing = "closing the log";
    closeChecked(run.logFile);
  } catch (const DosError& error) {
    return fail(" " + Bytes(dosErrorText(error.number)) + " while " + doing + ". ");
  } catch (const FileShrank&) {
    return fail(kShrankSentence);
  }
  showShare(run, 1, 1, true);
  return changeCount;
}

// Holds termination signals off for the length of the run.
struct SignalDeferral {
  SignalDeferral() { deferTerminationSignals(true); }
  ~SignalDeferral() { deferTerminationSignals(false); }
  SignalDeferral(const SignalDeferral&) = delete;
  SignalDeferral& operator=(const SignalDeferral&) = delete;
};

// The checks before anything is drawn or written. False after a failure
// box: the data file is closed then.
bool checkBeforeChange(ChangeRun& run) {
  const auto refuse = [&](const std::vector<Bytes>& lines) {
    closeQuietly(run.dataFile);
    showFailure(lines, run.mousePresent);
    return false;
  };
  try {
    run.dataFile = openFile(run.fileName);
    run.length = fileLength(run.dataFile);
  } catch (const DosError& error) {
    return refuse({" ", " Cannot open the file for changing: ", pathLine(run.fileName),
                   openFailureReason(error.number), " "});
  }
  // Another run of the same file would replace the backup with a file half
  // changed, and empty that run's log.
  if (!lockFile(run.dataFile)) {
    return refuse({" ", " Cannot change the file: ", pathLine(run.fileName),
                   " It is in use by another change. ", " Nothing was changed. ", " "});
  }

  const Bytes chosenHost = hostNameOfFile(run.dataFile);
  const Bytes chosenAlias = chosenAliasOf(run.fileName);
  for (const bool backup : {true, false}) {
    const Bytes& name = backup ? run.backupName : run.logName;
    const Bytes heading = backup ? " Cannot write the backup to: " : " Cannot write the log to: ";
    DerivedTarget& target = backup ? run.backup : run.log;
    try {
      checkFileTarget(name);
      target = derivedTargetOf(name, chosenHost);
    } catch (const DosError& error) {
      return refuse({" ", heading, pathLine(name), targetFailureReason(name, error.number),
                     " Nothing was changed. ", " "});
    }
    // A hard link to the file at the derived name: the backup would be the
    // file itself.
    if (sameFile(run.fileName, name)) {
      return refuse(
          {" ",
           backup ? " The backup name is the file itself: " : " The log name is the file itself: ",
           pathLine(name), " Nothing was changed. ", " "});
    }
    // Only a file of the chosen file's own name may be replaced: the short
    // name of another host file must never serve as its backup or log.
    if (target.exists && !isDerivedFileOf(chosenHost, chosenAlias, target.hostName)) {
      return refuse({" ", heading, pathLine(name), " That name belongs to another file. ",
                     " Nothing was changed. ", " "});
    }
    if (target.hostPath.empty()) {
      return refuse({" ", heading, pathLine(name), " The name cannot be made here. ",
                     " Nothing was changed. ", " "});
    }
  }

  // A change that did not finish left the file partly changed and the
  // backup as the only original; a new backup would replace it.
  run.record = changeRecordOf(run.dataFile);
  if (changeRecorded(run.record)) {
    bool restored = false;
    int backupFile = 0;
    try {
      backupFile = openFileForReading(run.backupName);
      restored = sameContent(run.dataFile, backupFile);
      closeQuietly(backupFile);
      if (restored) removeChangeRecord(run.record);
    } catch (const DosError&) {
      closeQuietly(backupFile);
      restored = false;
    }
    if (!restored) {
      return refuse({" ", " The last change of this file did not finish: ", pathLine(run.fileName),
                     " The backup holds the original: ", pathLine(run.backupName),
                     " Put it back to change the file again. ", " Nothing was changed. ", " "});
    }
  }
  return true;
}

}  // namespace

std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent) {
  bool fileReplaced = false;
  return replaceInFile(fileName, findText, replaceText, mousePresent, fileReplaced);
}

std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent, bool& fileReplaced) {
  gLastFailure.clear();
  fileReplaced = false;
  findText = upperCase(findText);
  // Nothing could be found, or the file would change its length.
  if (findText.empty() || replaceText.size() != findText.size()) return 0;

  const Bytes extension = upperCase(extensionOf(fileName));
  if (extension == "BAK" || extension == "LOG") {
    showFailure(
        {" ", " A ." + extension + " file cannot be changed: ", pathLine(fileName),
         extension == "BAK" ? " It would be its own backup. " : " It would be its own log. ", " "},
        mousePresent);
    return kChangeFailed;
  }

  ChangeRun run;
  run.fileName = fileName;
  run.backupName = backupNameOf(fileName);
  run.logName = logNameOf(fileName);
  run.mousePresent = mousePresent;
  if (!checkBeforeChange(run)) return kChangeFailed;

  const Pattern pattern = makePattern(findText);
  drawProgressWindow();
  std::int64_t changeCount = kChangeFailed;
  BackupOutcome backup = BackupOutcome::Failed;
  {
    const SignalDeferral deferral;
    run.shareShownAt = backend().monotonicSeconds();
    backup = makeBackup(run, pattern);
    if (backup == BackupOutcome::NothingFound) {
      closeQuietly(run.dataFile);
      showShare(run, 1, 1, true);
      changeCount = 0;
    } else if (backup == BackupOutcome::Made) {
      changeCount = changeFile(run, pattern, replaceText);
      // The file is closed and on the disk: the change is complete.
      if (changeCount != kChangeFailed) {
        try {
          removeChangeRecord(run.record);
          run.recorded = false;
        } catch (const DosError&) {
          // Rare; the next run then compares the file with its backup and
          // asks for the backup to be put back, which is safe.
        }
      }
    }
  }
  // Held off until now; from here on a signal acts at once.
  if (const int signal = pendingTerminationSignal(); signal != 0) {
    if (backup == BackupOutcome::Made && changeCount == kChangeFailed) {
      stopChangeForSignal(run, signal);
    }
    stopForSignal(run, signal,
                  backup == BackupOutcome::Made
                      ? "after the change of " + hostNameFor(fileName) + ": the backup " +
                            hostNameFor(run.backupName) + " holds the original"
                      : "before the change: " + hostNameFor(fileName) +
                            " is unchanged and the backup " + hostNameFor(run.backupName) +
                            " was not replaced");
  }
  if (!run.failure.empty()) showFailure(run.failure, mousePresent);
  setTextWindow(1, 1, kScreenRows, kScreenColumns);
  showPointer(mousePresent);
  fileReplaced = run.fileReplaced;
  return changeCount;
}

int copyFile(const Bytes& source, const Bytes& destination) {
  int from = 0;
  int to = 0;
  try {
    from = openFileForReading(source);
    to = createFile(destination);
    copyBetween(from, to, fileLength(from), [](const Bytes&, std::int64_t) {});
    closeChecked(from);
    closeChecked(to);
    return 0;
  } catch (const DosError& error) {
    closeQuietly(from);
    closeQuietly(to);
    return error.number;
  } catch (const FileShrank&) {
    closeQuietly(from);
    closeQuietly(to);
    return kDeviceIoError;
  }
}

void drawGrowingBox(int top, int left, int bottom, int right, int fg, int bg) {
  mouseHide();
  setColourPair(fg, bg);
  const int width = right - left;
  const int height = bottom - top;
  const Bytes horizontal(static_cast<std::size_t>(std::max(width, 0)), '\xC4');
  const Bytes bottomEdge = "\xC0" + horizontal + "\xD9";
  writeAt(top, left, "\xDA" + horizontal + "\xBF", fg, bg);
  for (int k = 1; k <= height - 1; ++k) {
    writeAt(top + k, left, "\xB3" + Bytes(horizontal.size(), ' ') + "\xB3", fg, bg);
    writeAt(top + k + 1, left, bottomEdge, fg, bg);
    wait(0.03);
  }
  writeAt(bottom, left, bottomEdge, fg, bg);
  mouseShow();
}

Bytes extensionOf(const Bytes& fileName) {
  const std::size_t dot = fileName.find('.', nameStart(fileName));
  return dot == Bytes::npos ? Bytes() : fileName.substr(dot + 1);
}

Bytes backupNameOf(const Bytes& fileName) {
  return derivedName(fileName, "BAK");
}

Bytes logNameOf(const Bytes& fileName) {
  return derivedName(fileName, "LOG");
}

Bytes printedNumber(std::int64_t number) {
  return (number < 0 ? "" : " ") + std::to_string(number) + " ";
}

Bytes occurrenceLine(const Bytes& upperFindText, std::int64_t position) {
  return upperFindText + " found at " + printedNumber(position);
}

void resultReportLines(const Bytes& findText, const Bytes& replaceText, std::int64_t changeCount,
                       const Bytes& fileName, TextTable& boxLines, bool fileReplaced) {
  if (boxLines.size() < 6) boxLines.resize(6);
  if (changeCount != 0) {
    boxLines[1] = "Changed >" + findText + "<";
    boxLines[2] = "to >" + replaceText + "<" + " " + std::to_string(changeCount) + " Times";
  } else {
    const Bytes prefix = "in ";
    boxLines[1] = "Match Not Found";
    boxLines[2] = prefix + shortenPathLeft(fileName, kBoxLineWidth - prefix.size());
  }
  boxLines[3].clear();
  boxLines[4].clear();
  if (fileReplaced) {
    boxLines[3] = "Another program replaced the file meanwhile:";
    boxLines[4] = "the file now at its name was not changed.";
    boxLines[5].clear();
  }
}

Bytes shortenPathLeft(const Bytes& path, std::size_t width) {
  if (path.size() <= width) return path;
  if (width <= 3) return Bytes(width, '.');
  return "..." + path.substr(path.size() - (width - 3));
}

const TextTable& lastChangeFailure() {
  return gLastFailure;
}

}  // namespace swaptex
