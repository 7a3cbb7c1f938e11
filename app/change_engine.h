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
// Returns the number of replacements, or kChangeFailed after a box that
// said why nothing, or not everything, was done: the file cannot be opened
// for reading and writing, it is itself a BAK or LOG file, the backup or the
// log name is a link, a directory, a device or the file itself under another
// name (a hard link), the backup cannot be made, or an error stopped the
// change (the blocks already written stay written and the backup holds the
// original). On return every file of the run is closed, the whole screen is
// the text window, the progress window (when it was drawn) is still on the
// screen and the mouse pointer is shown.
//
// SIGINT, SIGTERM and SIGHUP are held off while the file is copied and
// changed; the one that came ends the program after the step in hand, with a
// message on stderr that names the backup.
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

// boxLines 1 and 2 of the result report, and an empty line 3:
// "Changed >FIND<" and "to >REPLACE< n Times", or "Match Not Found" and
// "in " + fileName (a path too long for a box is shortened from its left).
void resultReportLines(const Bytes& findText, const Bytes& replaceText, std::int64_t changeCount,
                       const Bytes& fileName, TextTable& boxLines);

// The path itself when it has at most width characters, else "..." and its
// last width - 3 characters.
Bytes shortenPathLeft(const Bytes& path, std::size_t width);

// The lines of the failure box of the last run (indexed from 1), or an
// empty table when the last run ended without one.
const TextTable& lastChangeFailure();

}  // namespace swaptex
