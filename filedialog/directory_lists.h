// The data behind the file-open dialog: one directory read into a table of
// subdirectories and a table of files, the visible window of each list, the
// navigation keys, and the drawing of both lists with their scroll bars.
#pragma once

#include <vector>

#include "platform/keyboard.h"
#include "ui/text.h"

namespace swaptex {

// The tables have fixed sizes so that nothing overflows and the widest
// position indicator ("999 of 999") still fits its twelve cells.
inline constexpr int kMaxDirNames = 100;  // ".." included
inline constexpr int kMaxFileNames = 999;
inline constexpr int kFileWindowSize = 24;  // three columns of eight
inline constexpr int kDirWindowSize = 8;
// The field is this wide on screen, and a shorter text is padded to it.
inline constexpr int kPathFieldWidth = 48;
// The file box's bottom edge, which holds the indicator and the file bar.
inline constexpr int kBottomEdgeRow = 17;

// The visible part of one list. top..bottom spans the whole window even
// where it reaches past the entries.
struct ListWindow {
  int top = 0;
  int bottom = 0;
  int selected = 0;       // highlighted entry while the list has the focus, else 0
  int savedSelected = 0;  // the selection kept while it has not
};

enum class FocusArea { FileList, DirList, Field };

struct FileDialogState {
  Bytes pathText;   // the field: directory part and name part
  Bytes directory;  // up to and including the last backslash
  Bytes nameText;   // the highlighted file, or the pattern at the start
  // The entries by their aliases, in the order of their host names; the
  // host name of each entry at the same index ("" for the empty entry).
  TextTable dirNames = TextTable(kMaxDirNames + 1);  // from index 1
  TextTable dirHostNames = TextTable(kMaxDirNames + 1);
  int dirCount = 0;                                    // at least 1 after a reading
  TextTable fileNames = TextTable(kMaxFileNames + 1);  // from index 1
  TextTable fileHostNames = TextTable(kMaxFileNames + 1);
  int fileCount = 0;  // at least 1 after a reading
  ListWindow fileWindow;
  ListWindow dirWindow;
  FocusArea focus = FocusArea::FileList;
  // Numbers of the DOS errors raised by the queries of the last reading,
  // in order; the dialog reports and clears them.
  std::vector<int> diskErrors;
};

// The colours of the lists: the window pair, the highlight pair, and the
// foreground of the position numbers (on the window background).
struct ListColours {
  int windowFg = 0;
  int windowBg = 0;
  int highlightFg = 0;
  int highlightBg = 0;
  int numberFg = 0;
};

ListColours listColours(int windowAttr, int highlightAttr, int buttonAttr);

// Reads the directory named by pathText into both tables and resets both
// windows (the saved selections stay as they are). Entries come in the
// order of their host names byte by byte, as ls lists them with
// LC_COLLATE=C (".." among them), so that the order does not hang on the
// aliases' hashes; where a table is full, the first names in that order
// are kept.
void readDirectory(FileDialogState& state);
// Turns the highlighted directory entry into a new pathText: the parent for
// "..", else the subdirectory. False, with nothing changed, for an empty
// entry (a root without subdirectories), which leads nowhere.
bool enterDirectory(FileDialogState& state);
// One navigation key (Home, Up, PgUp, Left, Right, End, Down, PgDn) on the
// file window; other keys change nothing.
void moveFileSelection(FileDialogState& state, KeyCode key);
// Home, Up, End or Down on the directory window; other keys change nothing.
void moveDirSelection(FileDialogState& state, KeyCode key);
// Both draw their list with its scroll bar. drawFileList also draws the
// position indicator and takes the highlighted file as nameText.
void drawFileList(FileDialogState& state, const ListColours& colours);
void drawDirList(const FileDialogState& state, const ListColours& colours);
// The host name of the highlighted entry of the list with the focus; ""
// while the field has it, and for the empty entry of an empty list.
Bytes highlightedHostName(const FileDialogState& state);
// pathText = directory + nameText, padded with blanks to the field's width
// when shorter, in upper case.
void composePathText(FileDialogState& state);

}  // namespace swaptex
