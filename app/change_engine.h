// The change itself: every occurrence of a text in a file replaced in place
// by one of the same length, after a fresh backup, with a location log and a
// progress window that lists each occurrence as it is found.
#pragma once

#include <cstdint>

#include "ui/text.h"

namespace swaptex {

// The unit of the file that is written back when it holds a change.
inline constexpr int kBlockSize = 1024;
// What replaceInFile returns when it stopped with a failure box (the caller
// then shows no result report and sounds no sweep).
inline constexpr std::int64_t kChangeFailed = -1;

// Replaces every occurrence of findText (compared case-folded) in the file
// by replaceText, which is as long as findText. Occurrences never overlap
// and are found leftmost first over the whole file, block boundaries
// included. findText comes back upper-cased.
//
// Before the first change the old backup (the name's stem + ".BAK") is
// replaced by a complete copy, made under a temporary name and brought to the
// disk first; the log (stem + ".LOG") is written anew. A file without an
// occurrence is only read; only the 1024-byte blocks that changed are
// written back.
//
// A run that finds no occurrence leaves the disk as it was: the text is
// searched for while the backup is copied, and the copy is dropped when it
// is not there. Otherwise, before the first block changes, the new backup
// is on the disk in place of the old one, the new log is in place of the
// old one (made under a temporary name, so nothing is written through a
// link at its name), and a hidden record says that a change is under way;
// the record goes once the file is closed.
//
// Returns the number of replacements, or kChangeFailed after a box that
// said why nothing, or not everything, was done: the file cannot be opened
// for reading and writing, another change of it is under way (it is
// locked), it is itself a BAK or LOG file, the backup or the log name is a
// link, a directory, a device, the file itself under another name (a hard
// link) or another host file's name, the last change of the file did not
// finish (and its backup has not been put back), the backup cannot be made,
// or an error stopped the change (the blocks already written stay written,
// the box says how many occurrences changed, and the backup holds the
// original). On return every file of the run is closed, the whole screen is
// the text window, the progress window (when it was drawn) is still on the
// screen and the mouse pointer is shown. fileReplaced tells that another
// program put a new file at the name during the run, so that the changes
// went to the old one.
//
// SIGINT, SIGTERM and SIGHUP are held off while the file is copied and
// changed; the one that came ends the program after the step in hand, with a
// message on stderr that names the backup (and, half-way, says how many
// occurrences changed and that the log lists them).
std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent, bool& fileReplaced);
std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent);

// Copies a file byte for byte; 0 on success, else the number of the error
// that stopped it (both files are closed then).
int copyFile(const Bytes& source, const Bytes& destination);

// A single-line frame with a blank inside, unrolled from its top edge one
// row per timer tick; its right edge lies at column right + 1.
void drawGrowingBox(int top, int left, int bottom, int right, int fg, int bg);

// The chosen file's directory + its name up to the first "." + ".BAK" or
// ".LOG" (a name without an extension gets the extension appended).
Bytes backupNameOf(const Bytes& fileName);
// What follows the first "." of the file's name ("" without one).
Bytes extensionOf(const Bytes& fileName);
Bytes logNameOf(const Bytes& fileName);

// A number the way PRINT shows it: " 17 " (sign place, digits, blank).
Bytes printedNumber(std::int64_t number);
// "ABC found at  17 ": the line of one occurrence in the window and the log.
Bytes occurrenceLine(const Bytes& upperFindText, std::int64_t position);

// boxLines 1 and 2 of the result report, and an empty line after them:
// "Changed >FIND<" and "to >REPLACE< n Times", or "Match Not Found" and
// "in " + fileName (a path too long for a box is shortened from its left).
// With fileReplaced, lines 3 and 4 say that another program replaced the
// file during the change.
void resultReportLines(const Bytes& findText, const Bytes& replaceText, std::int64_t changeCount,
                       const Bytes& fileName, TextTable& boxLines, bool fileReplaced = false);

// The path itself when it has at most width characters, else "..." and its
// last width - 3 characters.
Bytes shortenPathLeft(const Bytes& path, std::size_t width);

// The lines of the failure box of the last run (indexed from 1), or an
// empty table when the last run ended without one.
const TextTable& lastChangeFailure();

}  // namespace swaptex
