#include "app/cli_run.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "app/cli_json.h"
#include "app/cli_output.h"
#include "engine/change.h"
#include "platform/disk/disk.h"
#include "platform/disk/host_files.h"
#include "platform/host_text.h"
#include "platform/signals.h"

namespace swaptex {

namespace {

// A batch of changes: at most this many files and, but for a larger file
// on its own, this many bytes of them, so that what the engine holds for a
// batch stays small.
constexpr std::size_t kBatchFiles = 64;
constexpr std::int64_t kBatchBytes = std::int64_t{64} << 20;

// Whether a host path lies under a directory (both absolute, as realpath
// gives them).
bool liesInside(const std::string& directory, const std::string& hostPath) {
  return directory == "/" || hostPath.starts_with(directory + "/");
}

// The DOS path of a host file and the file itself, resolved once, now:
// the run changes that file or none. False with a message when it has none.
bool chooseFileNamed(const Named& named, Bytes& dosPath, ChosenFile& chosen, std::string& why,
                     int& errorNumber) {
  std::string hostPath = named.hostPath;
  if (hostPath.empty()) {
    if (const DiskError failure = resolveHostPath(named.name, hostPath); failure.failed()) {
      why = std::strerror(failure.hostError);
      errorNumber = failure.hostError;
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
    errorNumber = error.failure.hostError;
    return false;
  }
  // A walk follows no link, not even one put at a name since it passed.
  if (!named.hostPath.empty() && chosen.link) {
    why = "it is a link now; left alone";
    return false;
  }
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
  // For --json: the name as given, its host path where known, and the
  // host's error number behind a failure (0 for none).
  std::string given;
  std::string hostPath;
  int errorNumber = 0;
  std::string sameAsGiven;
};

// A run of the command line: its output and its tallies.
struct Run {
  const CommandLine* commandLine = nullptr;
  RunOutput output;
  // Each file changes once a run, by whatever names it is given: a second
  // change would back up the first one's result over the original.
  // The name each file was first given by: as shown, and as given.
  std::map<std::pair<dev_t, ino_t>, std::pair<std::string, std::string>> seen;
  RunTally tally;
  JsonSummary json;  // --json's counts
  // The batch.
  std::vector<Pending> pending;
  std::vector<ChangeItem> items;
  std::vector<Preview> previews;
  // With --json and -v: each item's offsets, as found.
  std::vector<std::vector<std::int64_t>> offsets;
  std::vector<double> shares;  // of each item's work done
  std::int64_t batchBytes = 0;
  double filesDone = 0;  // the files finished before the batch
  double batchDone = 0;  // the sum of shares
  // --backup-dir resolved, and the directory of backups of the file in hand.
  std::string backupRoot;
  std::string backupDirHost;
};

// The words that say what failed: the message's first line of words, its
// blanks and the colon after it left out.
std::string whatFailed(const Message& failure) {
  for (const MessageLine& line : failure) {
    const std::size_t first = line.text.find_first_not_of(' ');
    if (!line.dosPath.empty() || first == Bytes::npos) continue;
    std::string what = line.text.substr(first);
    while (!what.empty() && (what.back() == ' ' || what.back() == ':')) what.pop_back();
    return what;
  }
  return "failed";
}

JsonName jsonNameOf(const Pending& line) {
  JsonName json;
  json.file = line.given;
  json.path = line.hostPath;
  return json;
}

void sayJson(const Run& run, const std::string& text) {
  std::fputs(text.c_str(), run.output.out);
}

// A name that failed before its change, or a second name of a file.
void sayJsonOf(Run& run, const Pending& line) {
  JsonName json = jsonNameOf(line);
  if (line.kind == Pending::Kind::SameFile) {
    json.status = "no-change";
    json.sameAs = line.sameAsGiven;
    ++run.json.noChange;
  } else {
    json.status = "failed";
    json.hasError = true;
    json.what = "choosing the file";
    json.errorNumber = line.errorNumber;
    json.message = line.text;
    ++run.json.failed;
  }
  sayJson(run, jsonLineOf(json));
}

void sayJsonChange(Run& run, const Pending& line, const ChangeResult& result,
                   const std::vector<std::int64_t>& offsets) {
  const CommandLine& commandLine = *run.commandLine;
  JsonName json = jsonNameOf(line);
  json.backup = result.backupPath;
  json.log = result.logPath;
  json.withOffsets = commandLine.verbose;
  json.offsets = offsets;
  if (!result.failure.empty() || result.fileReplaced) {
    json.status =
        result.failure.empty() || result.countUnexpected || result.failedStep != ChangeStep::Checks
            ? "failed"
            : "refused";
    json.occurrences = result.changeCount;
    json.changed = commandLine.dryRun ? 0 : result.changeCount;
    json.hasError = true;
    json.what =
        result.failure.empty() ? "the file was replaced meanwhile" : whatFailed(result.failure);
    json.errorNumber = result.diskError.hostError;
    json.message = result.failure.empty()
                       ? "another program replaced the file meanwhile; the file now at its "
                         "name was not changed"
                       : oneLineOf(result.failure);
    ++(json.status[0] == 'r' ? run.json.refused : run.json.failed);
  } else if (result.changeCount > 0) {
    json.status = commandLine.dryRun ? "would-change" : "changed";
    json.occurrences = result.changeCount;
    json.changed = commandLine.dryRun ? 0 : result.changeCount;
    ++(commandLine.dryRun ? run.json.wouldChange : run.json.changed);
  } else if (result.alreadyReplaced > 0) {
    json.status = "no-change";
    json.occurrences = result.alreadyReplaced;
    ++run.json.noChange;
  } else {
    json.status = "no-match";
    ++run.json.noMatch;
  }
  run.json.occurrences += json.occurrences;
  sayJson(run, jsonLineOf(json));
}

void sayJsonRestore(Run& run, const std::string& given, const ChosenFile& chosen,
                    const RestoreResult& result) {
  JsonName json;
  json.file = given;
  json.path = chosen.hostPath;
  json.backup = result.backupPath;
  if (!result.failure.empty()) {
    json.status = "failed";
    json.hasError = true;
    json.what = whatFailed(result.failure);
    json.message = oneLineOf(result.failure);
    ++run.json.failed;
  } else if (result.alreadyEqual) {
    json.status = "no-change";
    ++run.json.noChange;
  } else if (run.commandLine->dryRun) {
    json.status = "would-change";
    ++run.json.wouldChange;
  } else {
    json.status = "restored";
    ++run.json.restored;
  }
  sayJson(run, jsonLineOf(json));
}

// What a change adds to the tallies: a file replaced meanwhile is a
// failure, though its occurrences were found.
void tallyChange(RunTally& tally, const ChangeResult& result) {
  if (!result.failure.empty()) {
    ++tally.failed;
    return;
  }
  if (result.fileReplaced) ++tally.failed;
  if (result.changeCount > 0) {
    tally.anyFound = true;
    if (!result.fileReplaced) ++tally.changed;
    tally.occurrences += result.changeCount;
  } else {
    ++tally.unchanged;
  }
}

// Runs the batch's changes and says the lines waiting for it, in order; a
// signal that stopped a change ends the program after the lines before it.
void finishBatch(Run& run) {
  if (!run.items.empty()) {
    const TerminationSignalsHeld held;
    runChanges(run.items);
  }
  const bool json = run.commandLine->json;
  for (const Pending& line : run.pending) {
    switch (line.kind) {
      case Pending::Kind::Note:
        sayOnErr(run.output, line.name, line.text);
        break;
      case Pending::Kind::Failure:
        sayOnErr(run.output, line.name, line.text);
        if (json) sayJsonOf(run, line);
        ++run.tally.failed;
        break;
      case Pending::Kind::SameFile:
        if (json) {
          sayJsonOf(run, line);
        } else {
          saySameFile(run.output, line.name, line.text);
        }
        break;
      case Pending::Kind::Change: {
        const ChangeResult& result = run.items[line.item].result;
        if (result.stopSignal != 0) {
          run.output.bar.clear();
          flushOut(run.output);
          exitForSignal(result.stopSignal, result.stopMessage);
        }
        tallyChange(run.tally, result);
        if (json) {
          // Its message on err too, for a person watching.
          if (!result.failure.empty()) sayOnErr(run.output, line.name, oneLineOf(result.failure));
          sayJsonChange(run, line, result, run.offsets[line.item]);
        } else {
          sayChange(run.output, line.name, result);
        }
        break;
      }
    }
  }
  flushOut(run.output);
  for (const Preview& preview : run.previews) closePreview(preview);
  run.filesDone += static_cast<double>(run.items.size());
  run.batchDone = 0;
  run.batchBytes = 0;
  run.pending.clear();
  run.items.clear();
  run.previews.clear();
  run.offsets.clear();
  run.shares.clear();
}

void restoreFile(Run& run, const std::string& name, const std::string& given, const Bytes& dosPath,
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
  flushOut(run.output);
  if (result.stopSignal != 0) exitForSignal(result.stopSignal, result.stopMessage);
  if (!result.failure.empty()) {
    ++run.tally.failed;
  } else if (result.alreadyEqual) {
    ++run.tally.unchanged;
  } else {
    ++run.tally.changed;
  }
  if (run.commandLine->json) {
    if (!result.failure.empty()) sayOnErr(run.output, name, oneLineOf(result.failure));
    sayJsonRestore(run, given, chosen, result);
  } else {
    sayRestore(run.output, name, result);
  }
}

// Puts the change of a chosen file into the batch, running the batch first
// when the file would make it too large.
void addChange(Run& run, const std::string& name, const std::string& given, const Bytes& dosPath,
               const ChosenFile& chosen, std::int64_t fileNumber) {
  const CommandLine& commandLine = *run.commandLine;
  HostFileStatus status;
  const std::int64_t size = hostFileStatus(chosen.hostPath, status).failed() ? 0 : status.size;
  // A dry run writes nothing, so there is nothing to bring to the disk
  // together: one file at a time keeps its found lines beside its line, as
  // it does for the found lines of -v.
  const bool linesBeside = commandLine.dryRun || (commandLine.verbose && !commandLine.json);
  const std::size_t most = linesBeside ? 1 : kBatchFiles;
  if (run.items.size() >= most || (!run.items.empty() && run.batchBytes + size > kBatchBytes)) {
    finishBatch(run);
  }
  run.batchBytes += size;
  const std::size_t index = run.items.size();
  run.previews.emplace_back();
  run.offsets.emplace_back();
  run.shares.push_back(0);
  Pending& line = run.pending.emplace_back();
  line.kind = Pending::Kind::Change;
  line.name = name;
  line.item = index;
  line.given = given;
  line.hostPath = chosen.hostPath;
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
  request.expectLeast = commandLine.expectLeast;
  request.expectMost = commandLine.expectMost;
  ChangeCallbacks& callbacks = item.callbacks;
  if (commandLine.json && commandLine.verbose) {
    callbacks.found = [&run, index](std::int64_t position) {
      run.offsets[index].push_back(position - 1);
    };
  } else if (!commandLine.json && listsOccurrences(commandLine)) {
    callbacks.found = [&run, index, name, chosen](std::int64_t position) {
      sayFound(run.output, run.previews[index], name, chosen, position);
    };
  }
  callbacks.progress = [&run, index, fileNumber](std::int64_t done, std::int64_t total) {
    if (total > 0) {
      const double share = std::min(1.0, static_cast<double>(done) / static_cast<double>(total) *
                                             (run.commandLine->dryRun ? 2.0 : 1.0));
      run.batchDone += share - run.shares[index];
      run.shares[index] = share;
    }
    run.output.bar.update(fileNumber, run.filesDone + run.batchDone, done, total);
  };
  callbacks.pendingSignal = [] { return pendingTerminationSignal(); };
}

// The exit status of a run that has said all it had to say: a restore
// that wrote nothing (or would write nothing) did nothing, as a change
// without a match did.
int exitStatusOf(const CommandLine& commandLine, const RunTally& tally) {
  if (tally.failed > 0) return kExitTrouble;
  const bool done = commandLine.restore ? tally.changed > 0 : tally.anyFound;
  return done ? kExitChanged : kExitNoMatch;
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

int runNamed(const CommandLine& commandLine, const std::string& backupRoot,
             const std::vector<Named>& named, std::FILE* out, std::FILE* err) {
  Run run;
  run.backupRoot = backupRoot;
  run.commandLine = &commandLine;
  startOutput(run.output, commandLine, out, err,
              std::count_if(named.begin(), named.end(),
                            [](const Named& entry) { return entry.kind == Named::Kind::File; }));
  std::int64_t fileNumber = 0;
  for (const Named& entry : named) {
    const std::string name = visibleText(entry.name);
    const auto said = [&](Pending::Kind kind, const std::string& text) -> Pending& {
      Pending& line = run.pending.emplace_back();
      line.kind = kind;
      line.name = name;
      line.text = text;
      line.given = entry.name;
      line.hostPath = entry.hostPath;
      return line;
    };
    if (entry.kind == Named::Kind::Note) {
      said(Pending::Kind::Note, entry.why);
      continue;
    }
    ++run.tally.named;
    if (entry.kind == Named::Kind::Failure) {
      ++run.tally.files;
      said(Pending::Kind::Failure, entry.why);
      continue;
    }
    ++fileNumber;
    Bytes dosPath;
    ChosenFile chosen;
    std::string why;
    int errorNumber = 0;
    if (!chooseFileNamed(entry, dosPath, chosen, why, errorNumber)) {
      ++run.tally.files;
      ++run.filesDone;
      said(Pending::Kind::Failure, why).errorNumber = errorNumber;
      continue;
    }
    const auto [earlier, first] = run.seen.try_emplace(
        {chosen.identity.device, chosen.identity.inode}, std::make_pair(name, entry.name));
    if (!first) {
      ++run.filesDone;
      Pending& line = said(Pending::Kind::SameFile, earlier->second.first);
      line.hostPath = chosen.hostPath;
      line.sameAsGiven = earlier->second.second;
      continue;
    }
    ++run.tally.files;
    if (!run.backupRoot.empty()) {
      // By the file's real path, so that every name of it finds one backup.
      run.backupDirHost = backupDirectoryFor(run.backupRoot, chosen.hostPath);
      // Never beside the file instead.
      if (run.backupDirHost.empty()) {
        ++run.filesDone;
        said(Pending::Kind::Failure,
             liesInside(run.backupRoot, chosen.hostPath)
                 ? "it lies inside --backup-dir, whose files are never changed"
                 : "it has no place under --backup-dir")
            .hostPath = chosen.hostPath;
        continue;
      }
    }
    if (commandLine.restore) {
      finishBatch(run);
      restoreFile(run, name, entry.name, dosPath, chosen);
      ++run.filesDone;
      continue;
    }
    addChange(run, name, entry.name, dosPath, chosen, fileNumber);
  }
  finishBatch(run);
  const int status = exitStatusOf(commandLine, run.tally);
  if (commandLine.json) {
    run.json.files = run.tally.named;
    run.json.exit = status;
    sayJson(run, jsonLineOf(run.json));
  }
  if (!endOutput(run.output, run.tally)) return kExitTrouble;
  return status;
}

}  // namespace swaptex
