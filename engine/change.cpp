#include "engine/change.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "engine/change_record.h"
#include "engine/derived_files.h"
#include "engine/messages.h"
#include "engine/position_list.h"
#include "engine/run_support.h"
#include "engine/search.h"
#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "platform/host_text.h"

namespace swaptex {

namespace {

// The file is copied and searched in steps that stay in the processor's
// cache; each step is read with enough of the next to finish an occurrence
// that starts near its end.
constexpr std::size_t kStepBytes = std::size_t{128} << 10;
static_assert(kStepBytes % kBlockSize == 0);
// Changed blocks that lie side by side are written together, up to this;
// the change goes a step of this much of the file at a time.
constexpr std::size_t kWriteBatchBytes = std::size_t{1} << 20;
// Writing out is started once this much was written, so that the flush at
// the end finds little left to do; the backup is copied in steps of it.
constexpr std::int64_t kWriteBackBytes = std::int64_t{8} << 20;
constexpr std::int64_t kCopyStepBytes = kWriteBackBytes;
// A step of the change holds at most this many occurrences, so that its
// log lines stay small where the text occurs at every byte.
constexpr std::size_t kStepPositions = std::size_t{1} << 16;
// A step of the change with at least this many occurrences (a quarter of
// its pages) is written in one piece.
constexpr std::size_t kDenseStepPositions = kWriteBatchBytes / kPageBytes / 4;
// The memory for the positions that a batch of files keeps, shared among
// them, but never less than this for one.
constexpr std::size_t kBatchPositionBytes = std::size_t{16} << 20;
constexpr std::size_t kLeastPositionBytes = std::size_t{256} << 10;
// The digits of a position.
constexpr std::size_t kMaxDigits = 20;

// Another program wrote the file where an occurrence was to be changed.
struct ChangedMeanwhile {};

// ---------------------------------------------------------------- files

// The log lines of positions (from 0), one after another from at, which
// has room for them; returns where they end.
char* writeOccurrenceLines(char* at, const Bytes& linePrefix,
                           const std::vector<std::int64_t>& positions) {
  for (const std::int64_t position : positions) {
    std::memcpy(at, linePrefix.data(), linePrefix.size());
    at += linePrefix.size();
    at = std::to_chars(at, at + kMaxDigits, position + 1).ptr;
    std::memcpy(at, " \r\n", 3);
    at += 3;
  }
  return at;
}

// ---------------------------------------------------------------- the run

struct ChangeRun {
  const ChangeRequest* request = nullptr;
  const ChangeCallbacks* callbacks = nullptr;
  ChangeResult result;
  Pattern pattern;
  Bytes backupName;
  Bytes logName;
  ChosenFile chosen;
  std::string directory;        // the chosen file's host directory
  DirectoryHold fileDirectory;  // that directory, held from the checks on
  // Where its backup and log go: that directory or one of backups.
  std::string backupDirectory;
  int dataFile = 0;
  int logFile = 0;
  std::int64_t length = 0;
  DerivedTarget backup;
  DerivedTarget log;
  ChangeRecord record;
  bool recorded = false;
  // A block of the file may have changed (a write of one was begun).
  bool fileTouched = false;
  // Occurrences whose blocks are written, and whose log lines are.
  std::int64_t changesWritten = 0;
  std::int64_t changesLogged = 0;
  // The search during the copy: positions (from 0) in the order found,
  // where the next search starts, and where the second one must begin when
  // the positions outgrew their budget (-1: they did not).
  PositionList positions;
  std::int64_t searchFrom = 0;
  // The positions of the step in hand of the change.
  std::vector<std::int64_t> stepPositions;
  std::int64_t secondSearchFrom = -1;
  // What the first search found: how many, and whether any of them does
  // not hold the replacement's bytes already (else nothing is to change).
  std::int64_t occurrences = 0;
  bool anyToChange = false;
  IoBuffer buffer;
  IoBuffer logBuffer;
  // What each log line starts with: "ABC found at  ".
  Bytes linePrefix;
  // The log's length so far, and how much of it was started on its way to
  // the disk.
  std::int64_t logLength = 0;
  std::int64_t logWrittenBack = 0;
  // A cString change. The search follows the string of the last occurrence
  // to its NUL: where that string begins (-1 once its NUL is seen), how far
  // it was searched, and the first string found too long (-1: none). The
  // change: where the strings changed so far end, since a string's later
  // occurrences are changed with its first.
  std::int64_t openString = -1;
  std::int64_t nulSearchedTo = 0;
  std::int64_t longString = -1;
  std::int64_t stringsChangedTo = 0;
  // The backup's copy until it is put in place, and whether the old backup
  // was replaced by then.
  TemporaryFile temporary;
  bool backupRenamed = false;
  // Whether a directory flush has brought the backup's new name to the disk.
  bool namesOnDisk = false;
  // What the change was doing, for a failure, and what it was closing.
  const char* doing = "";
  Closing closing = Closing::Nothing;
  // The directories a batch has cleared of leftovers (none: clear each).
  std::set<std::string>* cleanedDirectories = nullptr;
  // Prepared once already in its batch, and told then what was found.
  bool searchedBefore = false;
};

MessageLine fileLine(const ChangeRun& run) {
  const Bytes& fileName = run.request->fileName;
  return run.chosen.hostPath.empty() ? pathLine(fileName) : pathLine(fileName, run.chosen.hostPath);
}

// Closes the files of a run that ends before it is done. While the file is
// unchanged the record that a change is under way has nothing to guard;
// once a block may have changed it stays, so that the next run keeps the
// backup.
void endRunEarly(ChangeRun& run) {
  if (run.recorded && !run.fileTouched) {
    try {
      removeChangeRecord(run.record);
      run.recorded = false;
    } catch (const DosError&) {
      // A stale record of an unchanged file only costs a comparison.
    }
  }
  closeQuietly(run.dataFile);
  closeQuietly(run.logFile);
}

// Stops the run at a step's end when a signal waits: true after the files
// are closed and the result says where they were left.
// where says where the files are left; it is only asked when a signal
// waits, since naming them means resolving their paths.
bool stopsForSignal(ChangeRun& run, const std::function<std::string()>& where) {
  const auto& pending = run.callbacks->pendingSignal;
  const int signal = pending ? pending() : 0;
  if (signal == 0) return false;
  endRunEarly(run);
  run.result.stopSignal = signal;
  run.result.stopMessage = stoppedBySignal(where());
  return true;
}

// The host name of a backup or a log for a message; in a directory of
// backups that directory until the run has worked it out.
std::string hostNameOfTarget(const ChangeRun& run, const DerivedTarget& target,
                             const Bytes& dosPath) {
  if (target.hostNamed) return visibleText(target.hostPath);
  if (!run.request->backupDirHost.empty()) return visibleText(run.request->backupDirHost);
  return hostNameFor(dosPath);
}

std::string whereWhileChanging(const ChangeRun& run) {
  return swaptex::whereWhileChanging(
      hostNameFor(run.request->fileName), hostNameOfTarget(run, run.backup, run.backupName),
      hostNameOfTarget(run, run.log, run.logName), run.fileTouched, run.changesWritten);
}

std::string whereBeforeTheChange(const ChangeRun& run) {
  return swaptex::whereBeforeTheChange(hostNameFor(run.request->fileName),
                                       hostNameOfTarget(run, run.backup, run.backupName));
}

void progress(const ChangeRun& run, std::int64_t done) {
  if (run.callbacks->progress) run.callbacks->progress(done, 2 * run.length);
}

void found(const ChangeRun& run, std::int64_t offset) {
  if (run.callbacks->found && !run.searchedBefore) run.callbacks->found(offset + 1);
}

// Searches [stepStart, stepStart + stepSize) of data (which holds the step
// and the bytes after it) for occurrences from run.searchFrom on, keeping
// their positions while the budget lasts; the search after it keeps them
// all, in run.stepPositions.
// The NUL that ends the open string of a cString change, looked for in
// [run.nulSearchedTo, to) of the file, which data holds from dataStart on.
void seekStringEnd(ChangeRun& run, const char* data, std::int64_t dataStart, std::int64_t to) {
  if (run.openString < 0 || run.nulSearchedTo >= to) return;
  const char* from = data + (run.nulSearchedTo - dataStart);
  const auto* nul = static_cast<const char*>(
      std::memchr(from, 0, static_cast<std::size_t>(to - run.nulSearchedTo)));
  const std::int64_t end = nul != nullptr ? dataStart + (nul - data) : to;
  if (end - run.openString > kMaxCStringBytes) {
    run.longString = run.openString;
    run.openString = -1;
  } else if (nul != nullptr) {
    run.openString = -1;
  } else {
    run.nulSearchedTo = to;
  }
}

// An occurrence the first search found in a cString change: it begins a
// string unless the open one holds it.
void followString(ChangeRun& run, const char* data, std::int64_t dataStart, std::int64_t position) {
  if (run.longString >= 0) return;
  seekStringEnd(run, data, dataStart, position);
  if (run.longString >= 0 || run.openString >= 0) return;
  run.openString = position;
  run.nulSearchedTo = position + static_cast<std::int64_t>(run.pattern.length);
}

enum class SearchPass { First, Second };
void searchStep(ChangeRun& run, const char* data, std::size_t size, std::int64_t stepStart,
                std::size_t stepSize, SearchPass pass) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  const auto from = static_cast<std::size_t>(std::max<std::int64_t>(run.searchFrom - stepStart, 0));
  const Bytes& replace = run.request->replaceText;
  const std::size_t next =
      findOccurrences(run.pattern, bytes, size, from, stepSize, [&](std::size_t at) {
        const std::int64_t position = stepStart + static_cast<std::int64_t>(at);
        if (run.request->cString && pass == SearchPass::First) {
          followString(run, data, stepStart, position);
        }
        // A shorter replacement always changes the string.
        const auto changes = [&] {
          return replace.size() != run.pattern.length ||
                 std::memcmp(data + at, replace.data(), replace.size()) != 0;
        };
        if (run.request->dryRun) {
          // Every occurrence is told, none is kept.
          ++run.result.changeCount;
          if (!run.anyToChange && changes()) run.anyToChange = true;
          found(run, position);
          return;
        }
        if (pass == SearchPass::Second) {
          run.stepPositions.push_back(position);
          found(run, position);
          return;
        }
        ++run.occurrences;
        if (!run.anyToChange && changes()) run.anyToChange = true;
        if (run.secondSearchFrom < 0 &&
            keepPosition(run.positions, position, run.request->positionBudget)) {
          found(run, position);
        } else if (run.secondSearchFrom < 0) {
          run.secondSearchFrom = position;
        }
      });
  run.searchFrom = stepStart + static_cast<std::int64_t>(std::max(next, stepSize));
}

// Reads the step of the file at stepStart, with enough of the next to
// finish an occurrence that starts near its end, into the run's buffer and
// searches it; returns the step's size.
std::size_t readAndSearchStep(ChangeRun& run, std::int64_t stepStart, SearchPass pass) {
  const std::size_t reach = run.pattern.length - 1;
  char* data = run.buffer.reserve(kStepBytes + reach);
  const auto step = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(kStepBytes), run.length - stepStart));
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(step + reach), run.length - stepStart));
  readExactly(run.dataFile, stepStart, data, want);
  searchStep(run, data, want, stepStart, step, pass);
  if (run.request->cString && pass == SearchPass::First) {
    seekStringEnd(run, data, stepStart, stepStart + static_cast<std::int64_t>(want));
  }
  return step;
}

enum class BackupOutcome { Made, NothingFound, Failed, Stopped };

void failRun(ChangeRun& run, ChangeStep step, Message lines, const DiskError& failure = {});

// After the first search of a cString change: false, the run refused and
// the file closed, when a string it would change has no NUL before the end
// of the file or is too long.
bool stringsEnded(ChangeRun& run) {
  if (run.longString < 0 && run.openString < 0) return true;
  const bool tooLong = run.longString >= 0;
  const std::string at = std::to_string((tooLong ? run.longString : run.openString) + 1);
  closeQuietly(run.dataFile);
  failRun(
      run, ChangeStep::Checks,
      {words(" "), words(" Cannot change the file: "), fileLine(run),
       reasonWords(tooLong ? " The string at " + at + " is longer than " +
                                 std::to_string(kMaxCStringBytes) + " bytes. "
                           : " The string at " + at + " has no NUL before the end of the file. "),
       words(" Nothing was changed. "), words(" ")});
  return false;
}

// The search of the file, and the copy into the temporary backup (when
// one is given) in large steps that the host copies itself. The copy begins
// with the first occurrence found that the change would alter, catching up
// in the page cache, so that a file without one is only read; then each
// step is copied just before it is searched, while it is still in the page
// cache.
BackupOutcome copyAndSearch(ChangeRun& run, TemporaryFile* temporary) {
  std::int64_t offset = 0;
  std::int64_t copiedTo = 0;
  const auto copyUpTo = [&](std::int64_t end) {
    if (temporary == nullptr || !run.anyToChange || copiedTo >= end) return;
    if (temporary->file == 0) {
      // A directory of backups gets the directories it lacks with the first
      // backup; what killed runs left there (a named copy, or an unnamed
      // one given a name on its way over an old backup) goes then, once a
      // batch, now that it is known to be a place without links.
      if (run.backup.hostNamed && !run.backup.directory) {
        run.backup.directory = makeHostDirectories(run.backupDirectory);
        run.log.directory = run.backup.directory;
      } else if (run.backup.hostNamed) {
        checkDirectoryWritable(*run.backup.directory);
      }
      *temporary = createTemporaryFileIn(run.backup.directory);
      if (run.backup.hostNamed && (run.cleanedDirectories == nullptr ||
                                   run.cleanedDirectories->insert(run.backupDirectory).second)) {
        removeLeftoverTemporaryFiles(run.backup.directory);
      }
    }
    // Up to the next step of the copy, so that the steps stay large.
    end = std::min(run.length, (end + kCopyStepBytes - 1) / kCopyStepBytes * kCopyStepBytes);
    if (copySpan(run.dataFile, temporary->file, copiedTo, end - copiedTo) != end - copiedTo) {
      throw FileShrank{};
    }
    startWriteBack(temporary->file, copiedTo, end - copiedTo);
    copiedTo = end;
  };
  do {
    copyUpTo(offset + 1);
    offset += static_cast<std::int64_t>(readAndSearchStep(run, offset, SearchPass::First));
    copyUpTo(offset);
    progress(run, offset);
    if (offset < run.length && stopsForSignal(run, [&] { return whereBeforeTheChange(run); })) {
      return BackupOutcome::Stopped;
    }
  } while (offset < run.length);
  if (run.request->cString && (run.anyToChange || run.request->dryRun) && !stringsEnded(run)) {
    return BackupOutcome::Failed;
  }
  return run.anyToChange ? BackupOutcome::Made : BackupOutcome::NothingFound;
}

void failRun(ChangeRun& run, ChangeStep step, Message lines, const DiskError& failure) {
  run.result.failure = std::move(lines);
  run.result.failedStep = step;
  run.result.diskError = failure;
  run.result.changeCount = 0;
}

BackupOutcome failBackup(ChangeRun& run, const Bytes& reason, const DiskError& failure) {
  discardTemporaryFile(run.temporary);
  closeQuietly(run.dataFile);
  Message lines = {words(" "), words(" Cannot make the backup "),
                   targetLine(run.backup, run.backupName), reasonWords(reason)};
  if (run.backupRenamed) {
    lines.push_back(words(" The file was not changed, but its old backup "));
    lines.push_back(words(" was replaced by a copy that may not be on the disk. "));
  } else {
    lines.push_back(words(" Nothing was changed. "));
  }
  lines.push_back(words(" "));
  failRun(run, ChangeStep::Backup, std::move(lines), failure);
  return BackupOutcome::Failed;
}

// The fresh backup, searched for the text while it is copied into
// run.temporary. Made: the text occurs and the copy is complete, neither on
// the disk nor in place yet.
BackupOutcome copyBackup(ChangeRun& run) {
  try {
    const BackupOutcome outcome = copyAndSearch(run, &run.temporary);
    if (outcome != BackupOutcome::Made) {
      discardTemporaryFile(run.temporary);
      return outcome;
    }
    // As a copy keeps them, but never setuid: a backup is no program to run.
    copyFileMetadataOf(run.dataFile, run.temporary.file, 0777);
    // Before it has its name: a backup is never there without its proof.
    markDerivedFile(run.temporary.file, DerivedRole::Backup, run.chosen);
    return BackupOutcome::Made;
  } catch (const DosError& error) {
    return failBackup(run, errorSentence(error.failure), error.failure);
  } catch (const FileShrank&) {
    return failBackup(run, kShrankSentence, {});
  }
}

// The copy brought to the disk (where a batch has not done so already) and
// put in place of the old backup.
bool commitBackup(ChangeRun& run) {
  try {
    // The log is named next in the same directory, and its flush (or the
    // record's) brings this name to the disk too, before the file changes.
    run.record.backup =
        commitTemporaryFile(run.temporary, run.backup, &run.backupRenamed, NameFlush::Later);
    run.result.backupPath = run.backup.hostPath;
    return true;
  } catch (const DosError& error) {
    failBackup(run, errorSentence(error.failure), error.failure);
    return false;
  }
}

// The new log, made under a temporary name and put in place of the old one
// before the file changes, so that nothing is ever written through a link
// at its name; the run goes on appending to it. It holds the file's old
// text, so nobody may read it who may not read the file.
void startLog(ChangeRun& run) {
  TemporaryFile temporary = createTemporaryFileIn(run.log.directory);
  try {
    copyFileMetadataOf(run.dataFile, temporary.file, newFilePermissions());
    markDerivedFile(temporary.file, DerivedRole::Log, run.chosen);
    writeLine(temporary.file, "Location log for " + run.request->fileName);
    writeLine(temporary.file, Bytes(75, '\xC4'));
    // Beside the file, the record's flush brings the names to the disk.
    const bool besideRecord = run.log.directory->identity == run.record.directory->identity;
    run.logFile =
        publishTemporaryFile(temporary, run.log, besideRecord ? NameFlush::Later : NameFlush::Now);
    run.result.logPath = run.log.hostPath;
    run.logLength = fileLength(run.logFile);
  } catch (const DosError&) {
    discardTemporaryFile(temporary);
    throw;
  }
}

bool occurrenceStillThere(const char* bytes, const void* pattern) {
  return matchesAt(*static_cast<const Pattern*>(pattern),
                   reinterpret_cast<const unsigned char*>(bytes));
}

// The log lines of positions, which go to the log before any of them is
// written.
void logOccurrences(ChangeRun& run, const std::vector<std::int64_t>& positions,
                    const char*& doing) {
  char* lines = run.logBuffer.reserve(positions.size() * (run.linePrefix.size() + kMaxDigits + 3));
  const char* linesEnd = writeOccurrenceLines(lines, run.linePrefix, positions);
  // The log holds every occurrence of a block before the block is written.
  doing = "writing the log";
  const auto linesSize = static_cast<std::int64_t>(linesEnd - lines);
  writeNext(run.logFile, lines, static_cast<std::size_t>(linesSize));
  run.changesLogged += static_cast<std::int64_t>(positions.size());
  run.logLength += linesSize;
  if (run.logLength - run.logWrittenBack >= kWriteBackBytes) {
    startWriteBack(run.logFile, run.logWrittenBack, run.logLength - run.logWrittenBack);
    run.logWrittenBack = run.logLength;
  }
}

// One string of a cString change: where it begins (its first occurrence),
// its bytes up to its NUL as read and as they become, and its occurrences.
struct StringChange {
  std::int64_t start = 0;
  Bytes before;
  Bytes after;
  std::int64_t occurrences = 0;
};

bool stringStillThere(const char* bytes, const void* before) {
  const Bytes& old = *static_cast<const Bytes*>(before);
  return std::memcmp(bytes, old.data(), old.size()) == 0;
}

// The bytes of the string at start up to its NUL, read a page first and
// more while no NUL came. The search found one within kMaxCStringBytes: its
// absence now is another program's edit, or a cut.
Bytes readString(const ChangeRun& run, std::int64_t start) {
  Bytes bytes;
  std::size_t want = kPageBytes;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(want);
    const std::size_t got = readSpan(run.dataFile, start + static_cast<std::int64_t>(had),
                                     bytes.data() + had, want - had);
    bytes.resize(had + got);
    const std::size_t nul = bytes.find('\0', had);
    if (nul != Bytes::npos) {
      bytes.resize(nul);
      return bytes;
    }
    if (got < want - had && fileLength(run.dataFile) < run.length) throw FileShrank{};
    if (got < want - had || bytes.size() > static_cast<std::size_t>(kMaxCStringBytes)) {
      throw ChangedMeanwhile{};
    }
    want = std::min(want * 4, static_cast<std::size_t>(kMaxCStringBytes) + 1);
  }
}

// The occurrences at positions (a step's, in order) of a cString change,
// a string at a time: each string is read and its new bytes worked out,
// the log lines of all go first, then each string is written in one piece,
// if it still holds what was read. A string's occurrences after the step's
// are changed with it (and left by the step that finds them again).
void changeStrings(ChangeRun& run, const std::vector<std::int64_t>& positions, const char*& doing) {
  const std::size_t length = run.pattern.length;
  const Bytes& replace = run.request->replaceText;
  std::vector<StringChange> strings;
  std::vector<std::int64_t> logged;
  std::vector<std::size_t> offsets;
  doing = "reading the file";
  auto at = static_cast<std::size_t>(
      std::lower_bound(positions.begin(), positions.end(), run.stringsChangedTo) -
      positions.begin());
  while (at < positions.size()) {
    StringChange& string = strings.emplace_back();
    string.start = positions[at];
    string.before = readString(run, string.start);
    const std::size_t size = string.before.size();
    offsets.clear();
    findOccurrences(run.pattern, reinterpret_cast<const unsigned char*>(string.before.data()), size,
                    0, size, [&](std::size_t offset) { offsets.push_back(offset); });
    // They must be the search's: another program may have written the file.
    if (offsets.empty() || offsets.front() != 0) throw ChangedMeanwhile{};
    std::size_t copied = 0;
    for (const std::size_t offset : offsets) {
      const std::int64_t position = string.start + static_cast<std::int64_t>(offset);
      if (at < positions.size() && positions[at] == position) {
        ++at;
      } else if (position <= positions.back()) {
        throw ChangedMeanwhile{};
      } else if (run.secondSearchFrom >= 0 && position >= run.secondSearchFrom) {
        // The first search could not keep it, and the second one will not
        // see it.
        found(run, position);
      }
      logged.push_back(position);
      string.after.append(string.before, copied, offset - copied);
      string.after += replace;
      copied = offset + length;
    }
    const std::int64_t end = string.start + static_cast<std::int64_t>(size);
    if (at < positions.size() && positions[at] < end) throw ChangedMeanwhile{};
    string.after.append(string.before, copied);
    string.after.resize(size, '\0');
    string.occurrences = static_cast<std::int64_t>(offsets.size());
    run.stringsChangedTo = end;
  }
  // A second search goes on after them.
  run.searchFrom = std::max(run.searchFrom, run.stringsChangedTo);
  if (strings.empty()) return;
  logOccurrences(run, logged, doing);
  doing = "writing the file";
  for (const StringChange& string : strings) {
    const bool touchedBefore = run.fileTouched;
    run.fileTouched = true;
    std::size_t written = 0;
    const auto count = [&] {
      if (written == 0) return;
      run.changesWritten += string.occurrences;
      run.result.changeCount += string.occurrences;
    };
    PlacesWritten outcome = PlacesWritten::All;
    try {
      outcome = writeAtPlaces(run.dataFile, string.start, string.before.size(), &string.start, 1,
                              string.after.data(), string.after.size(), written,
                              PlaceCheck{stringStillThere, &string.before});
    } catch (const DosError&) {
      count();
      throw;
    }
    count();
    if (outcome == PlacesWritten::Cut) throw FileShrank{};
    if (outcome == PlacesWritten::Changed) {
      run.fileTouched = touchedBefore;
      throw ChangedMeanwhile{};
    }
    progress(run, run.length + string.start + static_cast<std::int64_t>(string.before.size()));
  }
}

// Changes the occurrences at positions (a step's, in order): their log
// lines go first, then each run of changed blocks that lie side by side is
// written in one piece. doing names the step for a failure.
void changeAt(ChangeRun& run, const std::vector<std::int64_t>& positions, const char*& doing) {
  if (positions.empty()) return;
  if (run.request->cString) {
    changeStrings(run, positions, doing);
    return;
  }
  const std::size_t length = run.pattern.length;
  const Bytes& replace = run.request->replaceText;
  logOccurrences(run, positions, doing);
  const auto blockOf = [](std::int64_t offset) { return offset / kBlockSize * kBlockSize; };
  const auto endBlockOf = [&](std::int64_t position) {
    return blockOf(position + static_cast<std::int64_t>(length) - 1) + kBlockSize;
  };
  // Another program may have written the file since it was searched: each
  // occurrence is looked at again just before it is written.
  const PlaceCheck check{occurrenceStillThere, &run.pattern};
  // Where most pages of a step hold an occurrence, the step is written as
  // one piece: the host then makes its pages writable in one go instead of
  // a page at a time, which costs less than the few pages it writes in vain.
  const bool denseStep = positions.size() >= kDenseStepPositions;
  std::size_t at = 0;
  while (at < positions.size()) {
    // Blocks [begin, end) and the occurrences in them.
    const std::int64_t begin = blockOf(positions[at]);
    std::int64_t end = endBlockOf(positions[at]);
    std::size_t next = at + 1;
    while (next < positions.size()) {
      const std::int64_t endBlock = endBlockOf(positions[next]);
      if ((!denseStep && blockOf(positions[next]) > end) ||
          endBlock - begin > static_cast<std::int64_t>(kWriteBatchBytes)) {
        break;
      }
      end = std::max(end, endBlock);
      ++next;
    }
    end = std::min(end, run.length);
    doing = "writing the file";
    const bool touchedBefore = run.fileTouched;
    run.fileTouched = true;
    std::size_t written = 0;
    const auto count = [&] {
      run.changesWritten += static_cast<std::int64_t>(written);
      run.result.changeCount += static_cast<std::int64_t>(written);
    };
    PlacesWritten outcome = PlacesWritten::All;
    try {
      outcome =
          writeAtPlaces(run.dataFile, begin, static_cast<std::size_t>(end - begin),
                        positions.data() + at, next - at, replace.data(), length, written, check);
    } catch (const DosError&) {
      count();
      throw;
    }
    count();
    if (outcome == PlacesWritten::Cut) throw FileShrank{};
    if (outcome == PlacesWritten::Changed) {
      if (written == 0) run.fileTouched = touchedBefore;
      throw ChangedMeanwhile{};
    }
    if (end / kWriteBackBytes != begin / kWriteBackBytes || end == run.length) {
      startWriteBack(run.dataFile, end / kWriteBackBytes * kWriteBackBytes - kWriteBackBytes,
                     kWriteBackBytes);
    }
    progress(run, run.length + end);
    at = next;
  }
}

// What the search during the copy could not keep: the file is searched
// again from there, a step at a time, and changed as it goes.
void changeRest(ChangeRun& run, const char*& doing) {
  // Not in the strings changed already (stringsChangedTo): they moved.
  run.searchFrom = std::max(run.secondSearchFrom, run.stringsChangedTo);
  for (std::int64_t stepStart = run.secondSearchFrom / kStepBytes * kStepBytes;
       stepStart < run.length; stepStart += static_cast<std::int64_t>(kStepBytes)) {
    doing = "reading the file";
    run.stepPositions.clear();
    readAndSearchStep(run, stepStart, SearchPass::Second);
    changeAt(run, run.stepPositions, doing);
    const bool more = stepStart + static_cast<std::int64_t>(kStepBytes) < run.length;
    if (more && stopsForSignal(run, [&] { return whereWhileChanging(run); })) return;
  }
}

// Where a change that stopped left the file.
void sayWhereTheFileIs(const ChangeRun& run, Closing closing, Message& lines) {
  swaptex::sayWhereTheFileIs(run.fileTouched, closing, run.changesWritten, run.changesLogged,
                             targetLine(run.backup, run.backupName), lines);
}

bool failChange(ChangeRun& run, const Bytes& reason, const DiskError& failure) {
  endRunEarly(run);
  Message lines = {words(" "), words(" The change stopped: "), words(reason)};
  sayWhereTheFileIs(run, run.closing, lines);
  // A failed flush of the directory may leave the backup's new name off
  // the disk.
  if (run.backupRenamed && !run.namesOnDisk && failure.call == DiskCall::FlushDirectory) {
    lines.insert(lines.end() - 1, {words(" Its old backup was replaced by a copy "),
                                   words(" that may not be on the disk. ")});
  }
  const std::int64_t written = run.changesWritten;
  failRun(run, ChangeStep::Change, std::move(lines), failure);
  run.result.changeCount = written;
  return false;
}

// One stage of the change; a failure is the change's, said with what it
// was doing.
template <typename Stage>
bool changeStage(ChangeRun& run, const Stage& stage) {
  try {
    return stage();
  } catch (const DosError& error) {
    return failChange(run, " " + Bytes(diskErrorText(error.failure)) + " while " + run.doing + ". ",
                      error.failure);
  } catch (const FileShrank&) {
    return failChange(run, kShrankSentence, {});
  } catch (const ChangedMeanwhile&) {
    return failChange(run, " Another program changed the file meanwhile. ", {});
  }
}

// The log and the record, before the first block changes.
bool startChange(ChangeRun& run) {
  run.doing = "making the log";
  return changeStage(run, [&] {
    startLog(run);
    run.doing = "recording the change";
    // Before it is made: one made whose directory flush failed must go too,
    // or it would refuse the next run of the unchanged file once edited.
    run.recorded = true;
    writeChangeRecord(run.record);
    run.namesOnDisk = true;
    return true;
  });
}

// The changes, then the file and the log closed; false after a failure
// (in the result) or a stop.
bool writeChange(ChangeRun& run) {
  return changeStage(run, [&] {
    // Steps of the file as the copy had them, so that a signal is heard
    // between them, and the log is written once a step.
    PositionReader reader;
    std::int64_t position = 0;
    bool have = nextPosition(run.positions, reader, position);
    while (have) {
      const auto batch = static_cast<std::int64_t>(kWriteBatchBytes);
      const std::int64_t stepEnd = (position / batch + 1) * batch;
      run.stepPositions.clear();
      while (have && position < stepEnd && run.stepPositions.size() < kStepPositions) {
        run.stepPositions.push_back(position);
        have = nextPosition(run.positions, reader, position);
      }
      changeAt(run, run.stepPositions, run.doing);
      // After the last step the run finishes: closing is part of the step.
      const bool more = have || run.secondSearchFrom >= 0;
      if (more && stopsForSignal(run, [&] { return whereWhileChanging(run); })) return false;
    }
    if (run.secondSearchFrom >= 0) {
      changeRest(run, run.doing);
      if (run.result.stopSignal != 0) return false;
    }
    // An editor may have put a new version at the name meanwhile: the
    // changes then went to the old one.
    run.result.fileReplaced = !fileStillAtItsName(run.dataFile);
    run.doing = "closing the file";
    run.closing = Closing::TheFile;
    closeChecked(run.dataFile);
    run.doing = "closing the log";
    run.closing = Closing::TheLog;
    closeChecked(run.logFile);
    return true;
  });
}

// A change that is complete, said as one whose record could not be removed.
void failFinish(ChangeRun& run, Message lines, const DiskError& failure) {
  const std::int64_t written = run.changesWritten;
  failRun(run, ChangeStep::Finish, std::move(lines), failure);
  run.result.changeCount = written;
}

// The file is closed and on the disk: the change is complete.
void finishChange(ChangeRun& run) {
  try {
    removeChangeRecord(run.record);
    run.recorded = false;
  } catch (const DosError& error) {
    // The next run would refuse the file until its backup is put back.
    failFinish(run,
               {words(" "),
                words(" The change is complete: " + changesSaid(run.changesWritten) + " changed, "),
                words(" but the record of the change could not be removed: "),
                hostPathLine(run.record.hostPath), reasonWords(errorSentence(error.failure)),
                words(" Remove it to change the file again. "), words(" ")},
               error.failure);
  }
}

// Whether a recorded change that did not finish is over: the file holds
// its backup's bytes again, or is the backup itself, moved back.
bool unfinishedChangeUndone(ChangeRun& run, const RecordFound& found, const DerivedTarget& backup) {
  if (backup.exists && entryKindOfTarget(backup) == EntryKind::RegularFile) {
    int backupFile = 0;
    try {
      backupFile = openTargetForReading(backup);
      const bool same = sameContent(run.dataFile, backupFile, run.buffer);
      closeQuietly(backupFile);
      return same;
    } catch (const DosError&) {
      closeQuietly(backupFile);
      return false;
    }
  }
  return found.backup.inode != 0 && identityOfFile(run.dataFile) == found.backup;
}

// The backup beside the file, for a record that names none while the run
// puts its own in a directory of backups; it does not exist when that name
// is another file's.
DerivedTarget backupBesideFile(const ChangeRun& run, const Bytes& chosenAlias,
                               const Bytes& chosenHost) {
  try {
    DerivedTarget backup =
        derivedTargetIn(run.fileDirectory, derivedAliasOf(chosenAlias, "BAK"), chosenHost);
    backup.dosPath = run.backupName;
    if (!backup.exists || isDerivedFileOf(chosenHost, chosenAlias, backup.hostName)) return backup;
  } catch (const DosError&) {
    // Not to be found.
  }
  return {};
}

// The host or the DOS view denied writing: a read-only file or disk, or
// one the user may not write.
bool writingDenied(const DiskError& failure) {
  return failure.number == kPermissionDenied || failure.hostError == EACCES ||
         failure.hostError == EPERM || failure.hostError == EROFS;
}

// Whether the file held as many occurrences as the request expects; false
// after failing the run (nothing written; the file and the copy closed).
bool countExpected(ChangeRun& run, std::int64_t count) {
  const ChangeRequest& request = *run.request;
  if (request.expectMost < 0 || (count >= request.expectLeast && count <= request.expectMost)) {
    return true;
  }
  discardTemporaryFile(run.temporary);
  closeQuietly(run.dataFile);
  const std::string expected =
      request.expectLeast == request.expectMost
          ? std::to_string(request.expectLeast)
          : std::to_string(request.expectLeast) + " to " + std::to_string(request.expectMost);
  failRun(run, ChangeStep::Checks,
          {words(" "), words(" Cannot change the file: "), fileLine(run),
           reasonWords(" It holds " + std::to_string(count) +
                       (count == 1 ? " occurrence; " : " occurrences; ") + expected +
                       (request.expectMost == 1 ? " was expected. " : " were expected. ")),
           words(" Nothing was changed. "), words(" ")});
  run.result.countUnexpected = true;
  return false;
}

// Searches a file the run may not write, opened for reading, as the run
// would: true when nothing in it is to change (no occurrence, or all hold
// the replacement's bytes already; the result says which) or a signal
// stopped the search, with the file closed. Nothing of it is told.
bool nothingToChangeInReadOnly(ChangeRun& run) {
  try {
    run.dataFile = openChosenFile(run.chosen, false);
    run.length = fileLength(run.dataFile);
    run.searchedBefore = true;
    const BackupOutcome outcome = copyAndSearch(run, nullptr);
    closeQuietly(run.dataFile);
    if (outcome == BackupOutcome::Stopped) return true;
    if (run.anyToChange || outcome == BackupOutcome::Failed) return false;
    // Failed by its count, it is told so rather than as a file it may not write.
    if (!countExpected(run, run.occurrences)) return true;
    run.result.alreadyReplaced = run.occurrences;
    progress(run, 2 * run.length);
    return true;
  } catch (const DosError&) {
    closeQuietly(run.dataFile);
  } catch (const FileShrank&) {
    closeQuietly(run.dataFile);
  }
  return false;
}

// The checks before anything is written. False after a refusal (in the
// result): the data file is closed then.
bool checkBeforeChange(ChangeRun& run) {
  const Bytes& fileName = run.request->fileName;
  const auto refuse = [&](Message lines, const DiskError& failure = {}) {
    closeQuietly(run.dataFile);
    failRun(run, ChangeStep::Checks, std::move(lines), failure);
    return false;
  };
  const Bytes extension = upperAscii(extensionOf(fileName));
  if (extension == "BAK" || extension == "LOG") {
    return refuse({words(" "), words(" A ." + extension + " file cannot be changed: "),
                   pathLine(fileName),
                   reasonWords(extension == "BAK" ? " It would be its own backup. "
                                                  : " It would be its own log. "),
                   words(" ")});
  }
  try {
    run.chosen = chosenFileOf(run.request->chosen, fileName);
    run.dataFile = openChosenFile(run.chosen, !run.request->dryRun);
    run.length = fileLength(run.dataFile);
  } catch (const DosError& error) {
    // A file it may not write but may read, without anything to change, is
    // no failure: searched first, it tells no match or no change.
    if (!run.chosen.hostPath.empty() && !run.request->dryRun &&
        run.request->searchWithoutWriteAccess && writingDenied(error.failure) &&
        nothingToChangeInReadOnly(run)) {
      return false;
    }
    return refuse({words(" "), words(" Cannot open the file for changing: "), fileLine(run),
                   reasonWords(openFailureReason(error.failure)), words(" ")},
                  error.failure);
  }
  if (run.request->dryRun) return true;
  // Another run of the same file would replace the backup with a file half
  // changed, and empty that run's log.
  if (!lockFile(run.dataFile)) {
    return refuse({words(" "), words(" Cannot change the file: "), fileLine(run),
                   reasonWords(" It is in use by another change. "),
                   words(" Nothing was changed. "), words(" ")});
  }
  run.directory = hostDirectoryOf(run.chosen.hostPath);
  try {
    // Held from here on: what goes beside the file goes into this one.
    run.fileDirectory = holdDirectoryOfFile(run.dataFile);
  } catch (const DosError& error) {
    return refuse({words(" "), words(" Cannot change the file: "), fileLine(run),
                   reasonWords(openFailureReason(error.failure)), words(" Nothing was changed. "),
                   words(" ")},
                  error.failure);
  }
  // What runs killed before us left behind, now that no run holds it;
  // once a batch for each directory.
  if (run.cleanedDirectories == nullptr || run.cleanedDirectories->insert(run.directory).second) {
    removeLeftoverTemporaryFiles(run.fileDirectory);
  }

  const Bytes chosenHost = hostNameOfFile(run.dataFile);
  const Bytes chosenAlias = chosenAliasOf(fileName);
  const bool inBackups = !run.request->backupDirHost.empty();
  run.backupDirectory = inBackups ? run.request->backupDirHost : run.directory;
  // Another entry may have taken the chosen file's short name since it was
  // chosen: the names derived from it would then be another file's. In a
  // directory of backups they come from the host name.
  if (const Bytes now = inBackups ? chosenAlias : aliasOfHostEntry(run.directory, chosenHost);
      now != chosenAlias) {
    return refuse(
        {words(" "), words(" Cannot change the file: "), fileLine(run),
         reasonWords(" Its short name is now " + (now.empty() ? Bytes("none") : now) + ": "),
         words(" another entry took it since it was chosen. "), words(" Nothing was changed. "),
         words(" ")});
  }
  DerivedFilesQuery query =
      derivedFilesQueryOf(fileName, run.chosen, run.dataFile, run.fileDirectory,
                          run.request->backupDirHost, DerivedUse::Change);
  query.backupDirOffered = run.request->backupDirOffered;
  DerivedFiles files = findDerivedFiles(query);
  run.backup = std::move(files.backup);
  run.log = std::move(files.log);
  if (files.refused) {
    const bool isBackup = files.refusedRole == DerivedRole::Backup;
    Message lines = {
        words(" "),
        words(!files.heading.empty() ? files.heading
              : isBackup             ? " Cannot write the backup to: "
                                     : " Cannot write the log to: "),
        targetLine(isBackup ? run.backup : run.log, isBackup ? run.backupName : run.logName)};
    lines.insert(lines.end(), files.reason.begin(), files.reason.end());
    lines.push_back(words(" Nothing was changed. "));
    lines.push_back(words(" "));
    return refuse(std::move(lines), files.failure);
  }

  // A change that did not finish left the file partly changed and the
  // backup as the only original; a new backup would replace it.
  run.record = changeRecordOf(run.dataFile, run.fileDirectory);
  if (inBackups) run.record.backupPath = run.backup.hostPath;
  const RecordFound recorded = findChangeRecord(run.record, ownerOfFile(run.dataFile));
  if (!recorded.present) return true;
  if (recorded.unreadable) {
    return refuse({words(" "), words(" Cannot change the file: "), fileLine(run),
                   reasonWords(" Something that is no record lies at the name of its record: "),
                   hostPathLine(run.record.hostPath), words(" Remove it to change the file. "),
                   words(" Nothing was changed. "), words(" ")});
  }
  if (recorded.foreign) {
    return refuse({words(" "), words(" Cannot change the file: "), fileLine(run),
                   reasonWords(" Another user (" + std::to_string(recorded.owner) +
                               ") left a record beside it: "),
                   hostPathLine(run.record.hostPath),
                   words(" It says the last change did not finish. Check the "),
                   words(" file and its backup, then remove the record. "),
                   words(" Nothing was changed. "), words(" ")});
  }
  // The backup of the change the record tells of, wherever it went: with a
  // directory of backups or without one, a run finds it.
  DerivedTarget backup = run.backup;
  if (recorded.backupPath != run.record.backupPath) {
    backup = recorded.backupPath.empty() ? backupBesideFile(run, chosenAlias, chosenHost)
                                         : recordedBackupOf(recorded.backupPath, chosenHost);
  }
  if (unfinishedChangeUndone(run, recorded, backup)) {
    try {
      removeChangeRecord(run.record);
    } catch (const DosError&) {
      // The run writes its own record over it.
    }
    return true;
  }
  if (!backup.exists) {
    return refuse({words(" "), words(" The last change of this file did not finish: "),
                   fileLine(run), words(" and its backup is gone: "),
                   targetLine(backup, run.backupName),
                   words(" The file may be partly changed. If it is whole, "),
                   words(" remove the record of the change: "), hostPathLine(run.record.hostPath),
                   words(" Nothing was changed. "), words(" ")});
  }
  return refuse({words(" "), words(" The last change of this file did not finish: "), fileLine(run),
                 words(" The backup holds the original: "), targetLine(backup, run.backupName),
                 words(" Put it back to change the file again. "),
                 words(" The record of the change: "), hostPathLine(run.record.hostPath),
                 words(" Nothing was changed. "), words(" ")});
}

// The run up to its backup's copy: false when it is over (refused, failed,
// stopped, nothing to change, a dry run), true when the copy waits to be
// put in place.
bool prepareRun(ChangeRun& run) {
  const ChangeRequest& request = *run.request;
  const ChangeCallbacks& callbacks = *run.callbacks;
  // Nothing could be found, or the file would change its length.
  const bool lengthKept = request.cString ? request.replaceText.size() <= request.findText.size() &&
                                                request.findText.find('\0') == Bytes::npos
                                          : request.replaceText.size() == request.findText.size();
  if (request.findText.empty() || !lengthKept) return false;
  run.pattern = makePattern(request.findText, request.folding, request.foldTable);
  run.linePrefix = run.pattern.text + " found at  ";
  run.backupName = backupNameOf(request.fileName);
  run.logName = logNameOf(request.fileName);
  if (!checkBeforeChange(run)) return false;
  if (callbacks.started && !run.searchedBefore) callbacks.started();

  if (request.dryRun) {
    const auto failRead = [&](const Bytes& reason, const DiskError& failure) {
      closeQuietly(run.dataFile);
      failRun(run, ChangeStep::Backup,
              {words(" "), words(" Cannot read the file: "), fileLine(run), reasonWords(reason),
               words(" ")},
              failure);
    };
    try {
      if (copyAndSearch(run, nullptr) == BackupOutcome::Stopped) return false;
      closeQuietly(run.dataFile);
      if (run.result.failure.empty() && !countExpected(run, run.result.changeCount)) return false;
      // As the run would say it: every occurrence holds the replacement.
      if (!run.anyToChange && run.result.failure.empty()) {
        run.result.alreadyReplaced = run.result.changeCount;
        run.result.changeCount = 0;
      }
    } catch (const DosError& error) {
      failRead(errorSentence(error.failure), error.failure);
    } catch (const FileShrank&) {
      failRead(kShrankSentence, {});
    }
    return false;
  }

  const BackupOutcome outcome = copyBackup(run);
  if ((outcome == BackupOutcome::Made || outcome == BackupOutcome::NothingFound) &&
      !countExpected(run, run.occurrences)) {
    return false;
  }
  switch (outcome) {
    case BackupOutcome::NothingFound:
      closeQuietly(run.dataFile);
      run.result.alreadyReplaced = run.occurrences;
      progress(run, 2 * run.length);
      return false;
    case BackupOutcome::Failed:
    case BackupOutcome::Stopped:
      return false;
    case BackupOutcome::Made:
      break;
  }
  // The search's buffer is not needed until a second search.
  run.buffer = IoBuffer{};
  return true;
}

// A signal that came during the last step, or during a failure, acts now,
// with the message of where the run left the files.
void stopAfterRun(ChangeRun& run) {
  if (run.result.stopSignal != 0 || run.request->dryRun) return;
  stopsForSignal(run, [&]() -> std::string {
    switch (run.result.failedStep) {
      case ChangeStep::None:
      case ChangeStep::Finish:
        return whereAfterTheChange(hostNameFor(run.request->fileName),
                                   hostNameOfTarget(run, run.backup, run.backupName));
      case ChangeStep::Checks:
      case ChangeStep::Backup:
        return whereBeforeTheChange(run);
      case ChangeStep::Change:
        // Stopped at the log: the file was whole on the disk by then.
        if (run.closing == Closing::TheLog) {
          return whereAfterTheChange(hostNameFor(run.request->fileName),
                                     hostNameOfTarget(run, run.backup, run.backupName));
        }
        break;
    }
    return whereWhileChanging(run);
  });
}

// The stages of a batch of runs from their copies on: each stage for every
// run that is still going, then (deferred) one flush for all of them, so
// that each run's copy is on the disk before it replaces the old backup,
// its backup and record before its first block changes, and its file
// before its record goes.
void changeTogether(std::vector<ChangeRun*>& going, bool deferred) {
  // Those that fail a flush are told so; the others go on.
  const auto flushed = [&](const std::function<void(ChangeRun&, const DiskError&)>& failed) {
    if (!deferred) return;
    const DiskError failure = flushDeferred();
    if (!failure.failed()) return;
    for (ChangeRun* run : going) failed(*run, failure);
    going.clear();
  };
  const auto keep = [&](const std::function<bool(ChangeRun&)>& stage) {
    std::vector<ChangeRun*> still;
    for (ChangeRun* run : going) {
      if (stage(*run)) still.push_back(run);
    }
    going = std::move(still);
  };
  if (deferred) {
    for (ChangeRun* run : going) deferFlushOf(run->temporary.file);
  }
  flushed([](ChangeRun& run, const DiskError& failure) {
    failBackup(run, errorSentence(failure), failure);
  });
  keep([](ChangeRun& run) { return commitBackup(run) && startChange(run); });
  flushed([](ChangeRun& run, const DiskError& failure) {
    run.doing = "recording the change";
    failChange(run, " " + Bytes(diskErrorText(failure)) + " while recording the change. ", failure);
  });
  // A signal that stops one file's change leaves the files after it
  // unchanged: their records go, and they are not reported.
  std::vector<ChangeRun*> changed;
  for (std::size_t at = 0; at < going.size(); ++at) {
    ChangeRun& run = *going[at];
    if (writeChange(run)) {
      changed.push_back(&run);
      continue;
    }
    if (run.result.stopSignal == 0) continue;
    for (std::size_t later = at + 1; later < going.size(); ++later) {
      endRunEarly(*going[later]);
      going[later]->result = ChangeResult{};
      going[later]->result.failedStep = ChangeStep::Checks;
    }
    break;
  }
  going = std::move(changed);
  flushed([](ChangeRun& run, const DiskError& failure) {
    run.closing = Closing::TheFile;
    const std::int64_t written = run.changesWritten;
    Message lines = {words(" "), words(" The change stopped: "),
                     words(" " + Bytes(diskErrorText(failure)) + " while closing the file. ")};
    sayWhereTheFileIs(run, Closing::TheFile, lines);
    failRun(run, ChangeStep::Change, std::move(lines), failure);
    run.result.changeCount = written;
  });
  for (ChangeRun* run : going) {
    finishChange(*run);
    if (run->result.failure.empty()) progress(*run, 2 * run->length);
  }
  flushed([](ChangeRun& run, const DiskError& failure) {
    if (!run.result.failure.empty()) return;
    failFinish(run,
               {words(" "),
                words(" The change is complete: " + changesSaid(run.changesWritten) + " changed, "),
                words(" but its record may still be on the disk: "),
                hostPathLine(run.record.hostPath), reasonWords(errorSentence(failure)),
                words(" If it comes back, remove it to change the file again. "), words(" ")},
               failure);
  });
}

// Whether a run's backup or log has the name of one of another run's.
bool sharesNamesWithAny(const ChangeRun& run, const std::vector<ChangeRun*>& others) {
  const auto same = [](const DerivedTarget& a, const DerivedTarget& b) {
    return (!a.dosPath.empty() && a.dosPath == b.dosPath) ||
           (!a.hostPath.empty() && a.hostPath == b.hostPath);
  };
  for (const ChangeRun* other : others) {
    for (const DerivedTarget* mine : {&run.backup, &run.log}) {
      if (same(*mine, other->backup) || same(*mine, other->log)) return true;
    }
  }
  return false;
}

// A batch of runs: each prepared in turn, then changed together.
void runBatch(std::vector<ChangeRun>& runs) {
  const bool deferred = runs.size() > 1;
  std::set<std::string> cleaned;
  for (ChangeRun& run : runs) run.cleanedDirectories = &cleaned;
  if (deferred) beginDeferredFlushes();
  std::vector<ChangeRun*> going;
  std::size_t stoppedAt = runs.size();
  for (std::size_t at = 0; at < runs.size(); ++at) {
    ChangeRun& run = runs[at];
    // Between files a signal stops the batch: the files before go on to
    // the end of their change, this one and those after are not begun.
    const auto& pending = run.callbacks->pendingSignal;
    const int signal = at > 0 && pending ? pending() : 0;
    if (signal != 0) {
      run.result.failedStep = ChangeStep::Checks;
      run.result.stopSignal = signal;
      run.result.stopMessage =
          stoppedBySignal(whereBeforeTheFiles(hostNameFor(run.request->fileName)));
      stoppedAt = at;
      break;
    }
    bool ready = prepareRun(run);
    if (ready && sharesNamesWithAny(run, going)) {
      // It must see what the runs before it leave at those names (the log
      // that says whose the backup is): they go first, and it is prepared
      // again. Nothing of it was written yet.
      discardTemporaryFile(run.temporary);
      closeQuietly(run.dataFile);
      changeTogether(going, deferred);
      going.clear();
      ChangeRun again;
      again.request = run.request;
      again.callbacks = run.callbacks;
      again.cleanedDirectories = run.cleanedDirectories;
      again.searchedBefore = true;
      run = std::move(again);
      const bool stopped = std::any_of(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(at),
                                       [](const ChangeRun& r) { return r.result.stopSignal != 0; });
      if (stopped) {
        run.result.failedStep = ChangeStep::Checks;
        stoppedAt = at;
        break;
      }
      ready = prepareRun(run);
    }
    if (ready) going.push_back(&run);
    if (run.result.stopSignal != 0) {
      stoppedAt = at;
      break;
    }
  }
  changeTogether(going, deferred);
  if (deferred) endDeferredFlushes();
  if (stoppedAt == runs.size() && !runs.empty()) {
    // Those before the last cannot tell a signal: it came after them.
    for (ChangeRun& run : runs) {
      if (run.result.stopSignal != 0) return;
    }
    stopAfterRun(runs.back());
  }
}

}  // namespace

ChangeResult runChange(const ChangeRequest& request, const ChangeCallbacks& callbacks) {
  std::vector<ChangeRun> runs(1);
  runs[0].request = &request;
  runs[0].callbacks = &callbacks;
  runBatch(runs);
  return std::move(runs[0].result);
}

void runChanges(std::vector<ChangeItem>& items) {
  // The positions the batch keeps share one budget.
  const std::size_t share = items.empty() ? 0 : kBatchPositionBytes / items.size();
  std::vector<ChangeRun> runs(items.size());
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (items.size() > 1) {
      items[at].request.positionBudget =
          std::min(items[at].request.positionBudget, std::max(share, kLeastPositionBytes));
    }
    runs[at].request = &items[at].request;
    runs[at].callbacks = &items[at].callbacks;
  }
  runBatch(runs);
  for (std::size_t at = 0; at < items.size(); ++at) items[at].result = std::move(runs[at].result);
}

}  // namespace swaptex
