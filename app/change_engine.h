// The change on the screen: the engine's run (engine/change.h) inside the
// progress window that lists each occurrence as it is found, with its
// failures in a box.
#pragma once

#include <cstdint>

#include "engine/change.h"
#include "ui/text.h"

namespace swaptex {

// What replaceInFile returns when it stopped with a failure box (the caller
// then shows no result report and sounds no sweep).
inline constexpr std::int64_t kChangeFailed = -1;

// Replaces every occurrence of findText (compared case-folded) in the file
// by replaceText, which is as long as findText. Occurrences never overlap
// and are found leftmost first over the whole file, block boundaries
// included. findText comes back upper-cased.
//
// The disk work is runChange's (engine/change.h): the backup, the log, the
// lock, the record of a change under way and every refusal.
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
// screen and the mouse pointer is shown.
//
// The change goes to change.chosen, the file resolved when it was chosen
// (when empty, fileName is resolved as the run starts). On return
// change.fileReplaced tells that another program put a new file at the name
// during the run, so that the changes went to the old one, and
// change.alreadyReplaced how many occurrences held the replacement already
// when the run found nothing else to change (it then returns 0).
//
// SIGINT, SIGTERM and SIGHUP are held off while the file is copied and
// changed; the one that came ends the program after the step in hand, with a
// message on stderr that names the backup (and, half-way, says how many
// occurrences changed and that the log lists them).
struct ScreenChange {
  ChosenFile chosen;
  bool fileReplaced = false;
  std::int64_t alreadyReplaced = 0;
};
std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent, ScreenChange& change);
std::int64_t replaceInFile(const Bytes& fileName, Bytes& findText, const Bytes& replaceText,
                           int mousePresent);

// A single-line frame with a blank inside, unrolled from its top edge one
// row per timer tick; its right edge lies at column right + 1.
void drawGrowingBox(int top, int left, int bottom, int right, int fg, int bg);

// boxLines 1 and 2 of the result report, and an empty line after them:
// "Changed >FIND<" and "to >REPLACE< n Times", or "Match Not Found" and
// "in " + fileName (a path too long for a box is shortened from its left).
// With fileReplaced, lines 3 and 4 say that another program replaced the
// file during the change. A run without a change whose alreadyReplaced
// occurrences all held the replacement says so instead of "Match Not Found".
void resultReportLines(const Bytes& findText, const Bytes& replaceText, std::int64_t changeCount,
                       const Bytes& fileName, TextTable& boxLines, bool fileReplaced = false,
                       std::int64_t alreadyReplaced = 0);

}  // namespace swaptex
