// The change itself, free of the screen: every occurrence of a text in a
// file replaced in place by one of the same length, after a fresh backup,
// with a location log. Both front ends (the full-screen program and the
// command line) run it; what it did comes back as a value, and what happens
// on the way reaches the caller through the callbacks it passes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/disk/disk.h"

namespace swaptex {

// The unit of the file that is written back when it holds a change.
inline constexpr int kBlockSize = 1024;
// The widest line a centred box can show: failure lines are cut to it.
inline constexpr std::size_t kBoxLineWidth = 73;
// The longest string of a cString change, from its first occurrence to its
// NUL: the change holds each string in memory.
inline constexpr std::int64_t kMaxCStringBytes = std::int64_t{1} << 20;

// How the search compares bytes.
enum class CaseFolding {
  // a-z and the seven accented letters of code page 437 match their capitals.
  Cp437,
  // Letters whose two cases are equally long in UTF-8 match either case; no
  // byte of a multi-byte character is ever folded on its own.
  Utf8,
  // Byte for byte.
  None,
  // Bytes of one fold (ChangeRequest::foldTable) match one another.
  Table,
};

// Each byte's fold: bytes with the same fold match, and the fold is the
// form the log shows.
using FoldTable = std::array<unsigned char, 256>;

// What a run says when it stops short: lines of words, and the paths they
// name, which each front end shows its own way (the screen cut to a box,
// the command line in full).
struct MessageLine {
  Bytes text;  // words, blank-padded where a box shows them; "" for a path
  Bytes dosPath;
  std::string hostPath;
  // Words that say why what the path before them names failed: one line
  // puts a colon between the two, where a box puts a line break.
  bool reason = false;
};
using Message = std::vector<MessageLine>;

// A directory of backups (backupDirHost in the requests): where a file's
// backup and log go instead of beside it, named after its full host name
// (notes.txt gets notes.txt.bak and notes.txt.log). It is an absolute host
// path without links, "." or ".." (the caller resolves it), already holding
// the file's own place under the directory the user named; the directories
// it lacks are made, mode 0700 since they hold old text, with the first
// backup, and none of them is ever entered through a link. The record of
// an unfinished change stays beside the file and names the backup's path,
// so that a later run and a restore find it with or without the directory.
struct ChangeRequest {
  Bytes fileName;  // a DOS path; the backup and log go beside it
  // The entry the user chose, resolved when it was chosen: the run changes
  // that file or none. Empty: fileName is resolved when the run starts.
  ChosenFile chosen;
  Bytes findText;
  Bytes replaceText;  // as long as findText, unless cString
  CaseFolding folding = CaseFolding::Cp437;
  // For the strings of a program: replaceText may be shorter, and findText
  // holds no NUL. Every occurrence in the NUL-terminated string that holds
  // one is replaced, the rest of the string moves left, and the bytes it
  // frees become NULs before its terminator, so that the string keeps its
  // place and its length in the file. Refused before anything is written:
  // a string with an occurrence that has no NUL before the end of the file,
  // or is longer than kMaxCStringBytes from its first occurrence to its NUL.
  bool cString = false;
  FoldTable foldTable = {};  // for CaseFolding::Table
  // Only search: no lock, no backup, no log, nothing written.
  bool dryRun = false;
  // Where the backup and the log go; empty: beside the file.
  std::string backupDirHost;
  // The front end can keep backups in a directory of their own (the command
  // line's --backup-dir): a refusal of a name beside the file offers it.
  bool backupDirOffered = false;
  // A file that cannot be opened for writing is searched read-only first:
  // with nothing in it to change, the run ends as one that found nothing
  // (alreadyReplaced tells whether it held the text), not as a failure.
  bool searchWithoutWriteAccess = false;
  // How many occurrences the file must hold, from least to most (-1: any
  // number): a file with another count is left untouched, and the run fails
  // with countUnexpected set.
  std::int64_t expectLeast = 0;
  std::int64_t expectMost = -1;
  // The memory for the positions the search during the copy keeps (about a
  // byte each where they lie close); past it the rest of the file is
  // searched a second time.
  std::size_t positionBudget = std::size_t{6} << 20;
};

// What the run tells its caller on the way. Every callback may be empty.
struct ChangeCallbacks {
  // The checks passed and the file is about to be read.
  std::function<void()> started;
  // An occurrence at that position (from 1), in the order found.
  std::function<void(std::int64_t position)> found;
  // done of total bytes of work are done (the copy and the change).
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // A termination signal waiting to act, 0 for none; asked after every step.
  std::function<int()> pendingSignal;
};

// Where a run stopped when it did not finish.
enum class ChangeStep {
  None,    // it finished
  Checks,  // refused before anything was touched
  Backup,  // while the backup was made: nothing changed
  Change,  // while the file was changed
  Finish,  // the change is complete; what comes after it failed
};

struct ChangeResult {
  // The occurrences changed (a dry run: found, when any would change).
  std::int64_t changeCount = 0;
  // A run whose occurrences all held the replacement's bytes already: how
  // many there were (nothing was written, changeCount is 0).
  std::int64_t alreadyReplaced = 0;
  // Empty on success; else what went wrong.
  Message failure;
  ChangeStep failedStep = ChangeStep::None;
  // The disk's failure behind it, if one was.
  DiskError diskError;
  // Another program put a new file at the name during the run: the changes
  // went to the old one.
  bool fileReplaced = false;
  // The file held another number of occurrences than expected.
  bool countUnexpected = false;
  // The host paths of the backup and the log the run put in place ("" for
  // none: nothing was to change, or it stopped before).
  std::string backupPath;
  std::string logPath;
  // A signal that stopped the run after the step in hand, and the message
  // that says where it left the files (host names made safe to print).
  int stopSignal = 0;
  std::string stopMessage;
};

// Runs the change. A run that finds nothing leaves the disk as it was: the
// text is searched for while the backup is copied, and the copy is dropped
// when it is not there. Otherwise, before the first block changes, the
// new backup is on the disk in place of the old one, the new log is in place
// of the old one (made under a temporary name, so nothing is written
// through a link at its name), and a hidden record says that a change is
// under way; the record goes once the file is closed. The file is locked
// for the run, so that another run of it is refused.
//
// Refused before anything is touched: a file that cannot be opened for
// reading and writing, one locked by another change, a BAK or LOG file,
// derived names that are a link, a directory, a device, the file itself
// under another name, or another host file's name, a backup or a log that
// does not prove itself this file's (derived_files.h), and a file whose
// last change did not finish (until its backup has been put back). An
// entry that takes a derived name after it was checked is never replaced. On return
// every file of the run is closed.
ChangeResult runChange(const ChangeRequest& request, const ChangeCallbacks& callbacks);

// Several files changed in one go, as the command line does with many:
// each file's change keeps the order of runChange (its backup and record on
// the disk before its first block changes, the file on the disk before its
// record goes), but each stage is brought to the disk for all of them at
// once, so that the flushes per file fall with the batch's size. results
// comes back with one entry per request, in order. A signal stops the batch
// between files or stages: the item it stopped holds it in stopSignal and
// stopMessage, and the items after it are left untouched (failedStep
// Checks, an empty failure).
struct ChangeItem {
  ChangeRequest request;
  ChangeCallbacks callbacks;
  ChangeResult result;
};
void runChanges(std::vector<ChangeItem>& items);

struct RestoreRequest {
  Bytes fileName;     // a DOS path
  ChosenFile chosen;  // as in ChangeRequest
  // Only compare: say what a restore would write, write nothing.
  bool dryRun = false;
  // Where the backup is, as in ChangeRequest. Empty: where the record of an
  // unfinished change says it went (only one the running user made, or one
  // whose maker owns the backup), else beside the file.
  std::string backupDirHost;
};

struct RestoreResult {
  Message failure;         // empty when it finished
  std::string backupPath;  // the backup put back (or looked at); "" for none
  // The file already held its backup's bytes: nothing was written.
  bool alreadyEqual = false;
  // What differed (and, unless a dry run, was written): bytes in blocks.
  std::int64_t bytesDiffering = 0;
  std::int64_t blocksDiffering = 0;
  int stopSignal = 0;
  std::string stopMessage;
};

// Puts a file's backup back into the file itself (the same inode, so links
// to it see it too), as a change of the file: under its lock, with the
// record of an unfinished change on the disk before the first block is
// written, only the blocks that differ, a signal heard between steps. The
// record goes once the file equals the backup and is on the disk; a
// restore that stops short leaves it, so that the next change keeps the
// backup. Refused: a backup that is missing, no plain file (never followed
// through a link), of another length, the file itself, or not proven this
// file's by its own mark (derived_files.h).
RestoreResult restoreBackup(const RestoreRequest& request,
                            const std::function<int()>& pendingSignal = {});

// The lines of a message as a centred box shows them (paths cut on the
// left) and as one line for stderr (host paths in full, made safe): there
// a path is followed by a colon before its reason, by a full stop before
// the next sentence, and a line that ends a sentence without one gets it.
std::vector<Bytes> boxLinesOf(const Message& message);
std::string oneLineOf(const Message& message);

// The chosen file's directory + its name up to the first "." + ".BAK" or
// ".LOG" (a name without an extension gets the extension appended).
Bytes backupNameOf(const Bytes& fileName);
Bytes logNameOf(const Bytes& fileName);
// What follows the first "." of the file's name ("" without one).
Bytes extensionOf(const Bytes& fileName);

// The search text as the log and the report show it: upper-cased by the
// run's folding (table: for CaseFolding::Table).
Bytes foldedText(const Bytes& text, CaseFolding folding, const FoldTable& table = {});

// A number the way PRINT shows it: " 17 " (sign place, digits, blank).
Bytes printedNumber(std::int64_t number);
// "ABC found at  17 ": the line of one occurrence in the window and the log.
Bytes occurrenceLine(const Bytes& upperFindText, std::int64_t position);

// The path itself when it has at most width characters, else "..." and its
// last width - 3 characters.
Bytes shortenPathLeft(const Bytes& path, std::size_t width);

}  // namespace swaptex
