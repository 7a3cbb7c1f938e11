// Putting a backup back: a change of the file like any other, so that a
// restore that stops short never passes for the original.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/change.h"
#include "engine/change_record.h"
#include "engine/derived_files.h"
#include "engine/messages.h"
#include "engine/run_support.h"
#include "platform/disk/disk.h"
#include "platform/disk/dos_names.h"
#include "platform/host_text.h"

namespace swaptex {

namespace {

// Compared (and written) in units of the host's usual block, a step of
// them at a time, with a signal heard between steps.
constexpr std::size_t kUnitBytes = kPageBytes;
constexpr std::size_t kRestoreStepBytes = std::size_t{1} << 20;

struct RestoreRun {
  const RestoreRequest* request = nullptr;
  RestoreResult result;
  ChosenFile chosen;
  Bytes backupName;
  DerivedTarget backup;
  int file = 0;
  int backupFile = 0;
  std::int64_t length = 0;
  ChangeRecord record;
  // The backup is the one a record named, and who made that record.
  bool backupFromRecord = false;
  unsigned recordOwner = 0;
  bool recorded = false;
  // An earlier run's record was there: the file may be partly restored.
  bool recordedBefore = false;
  bool touched = false;
  IoBuffer buffer;
};

Message refusal(const RestoreRun& run, const Message& reason) {
  Message lines = {words(" "), words(" Cannot put the backup back: "),
                   targetLine(run.backup, run.backupName)};
  lines.insert(lines.end(), reason.begin(), reason.end());
  lines.push_back(words(" Nothing was changed. "));
  lines.push_back(words(" "));
  return lines;
}

Message refusal(const RestoreRun& run, const Bytes& reason) {
  return refusal(run, Message{reasonWords(reason)});
}

void closeAllOf(RestoreRun& run) {
  closeQuietly(run.file);
  closeQuietly(run.backupFile);
}

// Where a restore that stopped left the file, for the message of a signal.
std::string whereStopped(const RestoreRun& run) {
  const std::string file = visibleText(run.chosen.hostPath);
  const std::string backup = visibleText(run.backup.hostPath);
  if (!run.touched) return "before the restore: " + file + " is unchanged";
  return "while restoring " + file + ": the file is partly restored and its record stays; the " +
         "backup " + backup + " holds the original: restore again to finish";
}

// The checks before anything is written; false after a refusal (in the
// result, every file closed).
bool checkBeforeRestore(RestoreRun& run) {
  const Bytes& fileName = run.request->fileName;
  run.backupName = backupNameOf(fileName);
  const auto refuse = [&](const Bytes& reason) {
    closeAllOf(run);
    run.result.failure = refusal(run, reason);
    return false;
  };
  const Bytes extension = upperAscii(extensionOf(fileName));
  if (extension == "BAK" || extension == "LOG") {
    run.backupName = fileName;
    return refuse(" A backup or a log has no backup of its own. ");
  }
  try {
    run.chosen = chosenFileOf(run.request->chosen, fileName);
    run.file = openChosenFile(run.chosen, !run.request->dryRun);
    run.length = fileLength(run.file);
  } catch (const DosError& error) {
    closeAllOf(run);
    run.result.failure = {
        words(" "),
        words(" Cannot open the file for restoring: "),
        run.chosen.hostPath.empty() ? pathLine(fileName) : pathLine(fileName, run.chosen.hostPath),
        reasonWords(openFailureReason(error.failure)),
        words(" Nothing was changed. "),
        words(" ")};
    return false;
  }
  if (!run.request->dryRun && !lockFile(run.file)) {
    return refuse(" The file is in use by another change. ");
  }
  const std::string directory = hostDirectoryOf(run.chosen.hostPath);
  const Bytes chosenHost = hostNameOfFile(run.file);
  const Bytes chosenAlias = chosenAliasOf(fileName);
  DirectoryHold fileDirectory;
  try {
    // Held from here on: the record and a backup beside the file are in it.
    fileDirectory = holdDirectoryOfFile(run.file);
  } catch (const DosError& error) {
    return refuse(errorSentence(error.failure));
  }
  run.record = changeRecordOf(run.file, fileDirectory);
  // In the directory of backups asked for, else where the record of an
  // unfinished change says the backup went, else beside the file.
  std::string backupDirectory = run.request->backupDirHost;
  if (backupDirectory.empty()) {
    const RecordFound found = findChangeRecord(run.record, ownerOfFile(run.file));
    if (found.present && !found.foreign && !found.backupPath.empty()) {
      backupDirectory = hostDirectoryOf(found.backupPath);
      run.backupFromRecord = true;
      run.recordOwner = found.owner;
    }
  }
  if (backupDirectory.empty() && aliasOfHostEntry(directory, chosenHost) != chosenAlias) {
    return refuse(" Another entry took the file's short name since it was chosen. ");
  }
  DerivedFiles files = findDerivedFiles(derivedFilesQueryOf(
      fileName, run.chosen, run.file, fileDirectory, backupDirectory, DerivedUse::Restore));
  run.backup = std::move(files.backup);
  if (!backupDirectory.empty()) run.record.backupPath = run.backup.hostPath;
  if (files.refused) {
    closeAllOf(run);
    run.result.failure = refusal(run, files.reason);
    return false;
  }
  // Opened first, then looked at: a link swapped in meanwhile is never
  // followed.
  try {
    run.backupFile = openTargetForReading(run.backup);
  } catch (const DosError& error) {
    return refuse(error.number == kPathFileAccessError ? " It is not a plain file. "
                                                       : errorSentence(error.failure));
  }
  if (identityOfFile(run.backupFile) == identityOfFile(run.file)) {
    return refuse(" It is the file itself. ");
  }
  // The one whose mark was read: another put at the name since is nobody's
  // proven backup.
  if (identityOfFile(run.backupFile) != run.backup.checked) {
    return refuse(" Another file took its name since it was checked. ");
  }
  // A record names any path its maker likes: what it names is put into the
  // file only when the running user or the superuser made the record, or
  // its maker owns the backup (so that nobody gets another's file copied
  // into one of theirs).
  if (run.backupFromRecord && run.recordOwner != geteuid() && run.recordOwner != 0 &&
      ownerOfFile(run.backupFile) != run.recordOwner) {
    return refuse(" A record of another user names it, who does not own it. ");
  }
  if (fileLength(run.backupFile) != run.length) return refuse(" It is not as long as the file. ");
  run.recordedBefore = changeRecorded(run.record);
  return true;
}

// The failure of a restore under way: the record stays once a block may
// have changed, so that the next change keeps the backup.
void failRestore(RestoreRun& run, const Bytes& reason) {
  if (run.recorded && !run.touched && !run.recordedBefore) {
    try {
      removeChangeRecord(run.record);
      run.recorded = false;
    } catch (const DosError&) {
      // A record of an unchanged file only costs a comparison.
    }
  }
  closeAllOf(run);
  Message lines = {words(" "), words(" The restore stopped: "), words(reason)};
  if (run.touched) {
    lines.push_back(words(" The file is now partly restored; its record stays, "));
    lines.push_back(words(" so that no change replaces the backup. "));
    lines.push_back(words(" Restore again to finish. The backup holds the original: "));
  } else {
    lines.push_back(words(" The file was not changed. The backup holds the original: "));
  }
  lines.push_back(targetLine(run.backup, run.backupName));
  lines.push_back(words(" "));
  run.result.failure = std::move(lines);
}

// Compares the file with its backup a step at a time and, unless a dry
// run, writes each run of units that differ; false when a signal stopped it.
bool copyWhatDiffers(RestoreRun& run, const std::function<int()>& pendingSignal) {
  char* ours = run.buffer.reserve(2 * kRestoreStepBytes);
  char* theirs = ours + kRestoreStepBytes;
  for (std::int64_t offset = 0; offset < run.length;
       offset += static_cast<std::int64_t>(kRestoreStepBytes)) {
    const auto step = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kRestoreStepBytes), run.length - offset));
    readExactly(run.file, offset, ours, step);
    readExactly(run.backupFile, offset, theirs, step);
    for (std::size_t at = 0; at < step;) {
      const std::size_t unit = std::min(kUnitBytes, step - at);
      if (std::memcmp(ours + at, theirs + at, unit) == 0) {
        at += unit;
        continue;
      }
      std::size_t end = at + unit;
      while (end < step) {
        const std::size_t next = std::min(kUnitBytes, step - end);
        if (std::memcmp(ours + end, theirs + end, next) == 0) break;
        end += next;
      }
      run.result.bytesDiffering += static_cast<std::int64_t>(end - at);
      run.result.blocksDiffering +=
          static_cast<std::int64_t>((end - at + kUnitBytes - 1) / kUnitBytes);
      if (!run.request->dryRun) {
        if (!run.recorded) {
          run.record.backup = identityOfFile(run.backupFile);
          // Set first: a record left by a failing write is this run's to clear.
          run.recorded = true;
          // An earlier run's record already guards the file: writing anew
          // would remove it first, and leave none if the new one failed.
          if (!run.recordedBefore) writeChangeRecord(run.record);
        }
        run.touched = true;
        writeSpan(run.file, offset + static_cast<std::int64_t>(at), theirs + at, end - at);
      }
      at = end;
    }
    const bool more = offset + static_cast<std::int64_t>(step) < run.length;
    const int signal = more && pendingSignal ? pendingSignal() : 0;
    if (signal != 0) {
      run.result.stopSignal = signal;
      run.result.stopMessage = "swaptex: stopped by a signal " + whereStopped(run);
      if (run.recorded && !run.touched) removeChangeRecord(run.record);
      closeAllOf(run);
      return false;
    }
  }
  return true;
}

}  // namespace

RestoreResult restoreBackup(const RestoreRequest& request,
                            const std::function<int()>& pendingSignal) {
  RestoreRun run;
  run.request = &request;
  if (!checkBeforeRestore(run)) return run.result;
  const char* doing = "restoring the file";
  run.result.backupPath = run.backup.hostPath;
  try {
    if (!copyWhatDiffers(run, pendingSignal)) return run.result;
    if (request.dryRun) {
      run.result.alreadyEqual = run.result.bytesDiffering == 0;
      closeAllOf(run);
      return run.result;
    }
    run.result.alreadyEqual = !run.touched;
    doing = "closing the file";
    closeChecked(run.file);
    closeQuietly(run.backupFile);
    // The file equals its backup and is on the disk: no change is under
    // way any more, also one an earlier run left.
    try {
      removeChangeRecord(run.record);
      run.recorded = false;
    } catch (const DosError& error) {
      run.result.failure = {words(" "),
                            words(" The file is restored, but the record of its "),
                            words(" last change could not be removed: "),
                            hostPathLine(run.record.hostPath),
                            reasonWords(errorSentence(error.failure)),
                            words(" Remove it to change the file again. "),
                            words(" ")};
    }
  } catch (const DosError& error) {
    failRestore(run, " " + Bytes(diskErrorText(error.failure)) + " while " + doing + ". ");
  } catch (const FileShrank&) {
    failRestore(run, kShrankSentence);
  }
  return run.result;
}

}  // namespace swaptex
