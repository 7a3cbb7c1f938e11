#include "filedialog/file_open_dialog.h"

#include <algorithm>

#include "filedialog/directory_lists.h"
#include "mouse/mouse.h"
#include "platform/cp437.h"
#include "platform/disk/disk.h"
#include "platform/host_text.h"
#include "platform/keyboard.h"
#include "platform/timing.h"
#include "platform/tones.h"
#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/user_input.h"

namespace swaptex {

namespace {

constexpr int kTop = 4;
constexpr int kLeft = 9;
constexpr int kBottom = 21;
constexpr int kRight = 71;
constexpr int kCloseBoxColumn = 10;
constexpr int kCloseMarkColumn = 11;
constexpr int kFieldRow = 6;
constexpr int kLabelColumn = 11;
constexpr int kFieldColumn = 22;
constexpr int kFillChar = 0xB0;  // ░
constexpr int kListFirstRow = 9;
constexpr int kListLastRow = 16;
constexpr int kButtonRow = 19;
constexpr int kOpenColumn = 13;
constexpr int kEscColumn = 24;
constexpr int kPressedClearedCells = 6;
// The row that names the highlighted entry by its host name: the name from
// column 2, with a blank at each end.
constexpr int kNameRow = 25;
constexpr int kNameWidth = kScreenColumns - 2;

const Bytes kOpenFace = " Open ";
const Bytes kEscFace = " Esc ";
// Typed letters become capitals; blanks, - # % & and ? cannot be typed.
const Bytes kAllowed =
    Bytes(1, kFoldToUpper) + "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_^$~!{}()@'`*.\\:";

// How long a typed path may grow.
constexpr std::size_t kTypedPathRoom = 255;

// What comes next after an input has been handled.
enum class Step {
  KeepPolling,
  EnterFileList,
  RedrawFileList,
  EnterDirList,
  EnterField,
  Accept,
  Cancel
};

struct Dialog {
  FileDialogState state;
  int mousePresent = 0;
  int windowAttr = 0;
  int highlightAttr = 0;
  int buttonAttr = 0;
  int shadow = 0;
  FrameStyle frameStyle = kSingleFrame;
  ListColours colours;
  TextTable messageLines = TextTable(3);
  // Row 25 as it was before the dialog, and the host name it shows now
  // ("": the row as it was).
  SavedRegion rowBefore;
  Bytes nameShown;
  // The lists take every left press and ask themselves whether it is a
  // click; the arrows of the list with the focus repeat while held.
  InputWait input;
};

void hidePointer(const Dialog& dialog) {
  if (dialog.mousePresent) mouseHide();
}

void showPointer(const Dialog& dialog) {
  if (dialog.mousePresent) mouseShow();
}

bool clicked(const Dialog& dialog) {
  return dialog.mousePresent && mouseLeftClicked() == 1;
}

bool inside(int row, int column, int top, int left, int bottom, int right) {
  return row >= top && row <= bottom && column >= left && column <= right;
}

// The file list index under a cell of its three blocks, 0 for any other cell.
int fileCellIndex(const Dialog& dialog, int row, int column) {
  if (row < kListFirstRow || row > kListLastRow) return 0;
  const int offset = row - kListFirstRow;
  const int top = dialog.state.fileWindow.top;
  if (column >= 13 && column <= 24) return top + offset;
  if (column >= 27 && column <= 38) return top + offset + 8;
  if (column >= 41 && column <= 52) return top + offset + 16;
  return 0;
}

int dirCellIndex(const Dialog& dialog, int row, int column) {
  if (!inside(row, column, kListFirstRow, 59, kListLastRow, 68)) return 0;
  return dialog.state.dirWindow.top + (row - kListFirstRow);
}

bool onDirBar(int row, int column) {
  return inside(row, column, kListFirstRow, 69, kListLastRow, 70);
}
bool onCloseBox(int row, int column) {
  return row == kTop && column == kCloseMarkColumn;
}
bool onField(int row, int column) {
  return inside(row, column, kFieldRow, 22, kFieldRow, 70);
}
bool onFileBar(int row, int column) {
  return inside(row, column, kBottomEdgeRow, 29, kBottomEdgeRow, 52);
}
bool onOpenButton(int row, int column) {
  return inside(row, column, kButtonRow, 13, kButtonRow, 18);
}
bool onEscButton(int row, int column) {
  return inside(row, column, kButtonRow, 24, kButtonRow, 28);
}

// The file bar's ends as arrow keys, 0 elsewhere: they step by one entry in
// a short list, else by a page.
KeyCode fileBarEndKey(const Dialog& dialog, int row, int column) {
  if (row != kBottomEdgeRow) return 0;
  const bool paging = dialog.state.fileCount >= 25;
  if (column == 28 || column == 29) return paging ? kKeyPageUp : kKeyUp;
  if (column == 52 || column == 53) return paging ? kKeyPageDown : kKeyDown;
  return 0;
}

// The directory bar's arrows as arrow keys, 0 elsewhere.
KeyCode dirArrowKey(int row, int column) {
  if (column != 69) return 0;
  if (row == kListFirstRow) return kKeyUp;
  if (row == kListLastRow) return kKeyDown;
  return 0;
}

// Where the wheel scrolls a list: over its box, frame and scroll bar
// included.
bool overFileList(int row, int column) {
  return inside(row, column, kListFirstRow - 1, 11, kBottomEdgeRow, 54);
}
bool overDirList(int row, int column) {
  return inside(row, column, kListFirstRow - 1, 58, kBottomEdgeRow, 70);
}

PointerUse dialogPointerUse(const Dialog& dialog, int row, int column) {
  const bool held = dialog.state.focus == FocusArea::FileList
                        ? fileBarEndKey(dialog, row, column) != 0
                        : dialog.state.focus == FocusArea::DirList && dirArrowKey(row, column) != 0;
  return held ? PointerUse::HeldRepeat : PointerUse::Press;
}

void reportDiskError(Dialog& dialog, int number) {
  if (number == kDiskNotReady) {
    dialog.messageLines[1] = "  Disk Drive not Ready  ";
  } else if (number == kPathNotFound) {
    dialog.messageLines[1] = "  Path or File not Found  ";
  } else {
    // Any other failure still gets a message, never an empty box.
    dialog.messageLines[1] = "  Disk Error  ";
  }
  int textColour = 0, background = 0;
  splitAttribute(dialog.highlightAttr, textColour, background);
  int top = 0, left = 0;
  showTextBox(dialog.messageLines, top, left,
              {.title = "Error",
               .delaySeconds = kUntilKeyOrClick,
               .mousePresent = dialog.mousePresent,
               .layoutMode = kCentredBoxAndLines,
               .textColour = textColour,
               .boxAttr = dialog.buttonAttr,
               .shadow = dialog.shadow,
               .frameStyle = dialog.frameStyle});
}

// Reads pathText and reports what failed on the way; the reading goes on
// past every failure.
void readAndReport(Dialog& dialog) {
  readDirectory(dialog.state);
  const std::vector<int> errors = std::move(dialog.state.diskErrors);
  dialog.state.diskErrors.clear();
  for (const int number : errors) reportDiskError(dialog, number);
}

// The highlighted entry's host name on row 25, so that aliases that differ
// only in their hash can be told apart: in the window's colours, cut with
// "..." on the left when too long. With nothing highlighted (the focus in
// the field, or the empty entry of an empty list) the row shows what it
// showed before the dialog. Called with the pointer hidden.
void showHighlightedName(Dialog& dialog) {
  const Bytes name = highlightedHostName(dialog.state);
  if (name == dialog.nameShown) return;
  dialog.nameShown = name;
  if (name.empty()) {
    restoreScreenRegion(dialog.rowBefore, kNameRow, 1);
    return;
  }
  Bytes shown = cp437VisibleText(name);
  const auto width = static_cast<std::size_t>(kNameWidth);
  if (shown.size() > width) shown = "..." + shown.substr(shown.size() - (width - 3));
  shown.resize(width, ' ');
  writeAt(kNameRow, 1, " " + shown + " ", dialog.colours.windowFg, dialog.colours.windowBg);
}

void showFieldAtRest(Dialog& dialog) {
  int mouseRow = 0, mouseColumn = 0;
  KeyCode key = kDrawOnlyKey;
  editField(kAllowed, dialog.state.pathText, dialog.mousePresent, mouseRow, mouseColumn, kFillChar,
            kFieldRow, kFieldColumn, key, dialog.windowAttr, kPathFieldWidth);
}

Step accept(Dialog& dialog, Bytes& fileName) {
  fileName = cp437UpperCase(trimTrailingBlanks(dialog.state.pathText));
  return Step::Accept;
}

// The file list gives up the focus: its selection is kept for later.
void leaveFileList(Dialog& dialog) {
  ListWindow& window = dialog.state.fileWindow;
  window.savedSelected = window.selected;
  window.selected = 0;
  hidePointer(dialog);
  drawFileList(dialog.state, dialog.colours);
}

void leaveDirList(Dialog& dialog) {
  ListWindow& window = dialog.state.dirWindow;
  window.savedSelected = window.selected;
  window.selected = 0;
}

void restoreDirSelection(Dialog& dialog) {
  ListWindow& window = dialog.state.dirWindow;
  window.selected = window.savedSelected != 0 ? window.savedSelected : 1;
}

Step fileListKey(Dialog& dialog, KeyCode key, Bytes& fileName) {
  switch (key) {
    case kKeyHome:
    case kKeyUp:
    case kKeyPageUp:
    case kKeyLeft:
    case kKeyRight:
    case kKeyEnd:
    case kKeyDown:
    case kKeyPageDown:
      moveFileSelection(dialog.state, key);
      return Step::RedrawFileList;
    case kKeyTab:
      leaveFileList(dialog);
      restoreDirSelection(dialog);
      return Step::EnterDirList;
    case kKeyEnter:
      return accept(dialog, fileName);
    case kKeyEsc:
      return Step::Cancel;
    default:
      beep();
      return Step::RedrawFileList;
  }
}

Step fileListPress(Dialog& dialog, int row, int column, Bytes& fileName) {
  FileDialogState& state = dialog.state;
  if (const int index = fileCellIndex(dialog, row, column); index != 0) {
    if (index == state.fileWindow.selected) {
      return clicked(dialog) ? accept(dialog, fileName) : Step::KeepPolling;
    }
    if (index > state.fileCount) return Step::KeepPolling;
    state.fileWindow.selected = index;
    dialog.input.pressNeedsRelease = true;
    return Step::RedrawFileList;
  }
  if (const int index = dirCellIndex(dialog, row, column); index != 0) {
    if (index > state.dirCount) return Step::KeepPolling;
    state.dirWindow.selected = index;
    dialog.input.pressNeedsRelease = true;
    leaveFileList(dialog);
    return Step::EnterDirList;
  }
  if (const KeyCode key = fileBarEndKey(dialog, row, column); key != 0) {
    moveFileSelection(state, key);
    return Step::RedrawFileList;
  }
  // The rest acts on a completed click only.
  if (!onDirBar(row, column) && !onCloseBox(row, column) && !onField(row, column) &&
      !onOpenButton(row, column) && !onEscButton(row, column)) {
    return Step::KeepPolling;
  }
  if (!clicked(dialog)) return Step::KeepPolling;
  if (onDirBar(row, column)) {
    leaveFileList(dialog);
    restoreDirSelection(dialog);
    return Step::EnterDirList;
  }
  if (onCloseBox(row, column) || onEscButton(row, column)) return Step::Cancel;
  if (onField(row, column)) {
    leaveFileList(dialog);
    return Step::EnterField;
  }
  return accept(dialog, fileName);  // the Open button
}

// Enter in the directory list: the highlighted directory is read.
Step openDirectory(Dialog& dialog) {
  if (!enterDirectory(dialog.state)) return Step::KeepPolling;
  dialog.state.fileWindow.savedSelected = 0;
  dialog.state.dirWindow.savedSelected = 0;
  readAndReport(dialog);
  return Step::EnterFileList;
}

Step dirListKey(Dialog& dialog, KeyCode key) {
  switch (key) {
    case kKeyHome:
    case kKeyUp:
    case kKeyEnd:
    case kKeyDown:
      moveDirSelection(dialog.state, key);
      return Step::EnterDirList;
    case kKeyTab:
      leaveDirList(dialog);
      hidePointer(dialog);
      drawDirList(dialog.state, dialog.colours);
      return Step::EnterField;
    case kKeyEnter:
      return openDirectory(dialog);
    case kKeyEsc:
      return Step::Cancel;
    default:
      beep();
      return Step::EnterDirList;
  }
}

Step dirListPress(Dialog& dialog, int row, int column) {
  FileDialogState& state = dialog.state;
  if (const int index = fileCellIndex(dialog, row, column); index != 0) {
    if (index > state.fileCount) return Step::KeepPolling;
    state.fileWindow.selected = index;
    dialog.input.pressNeedsRelease = true;
    leaveDirList(dialog);
    return Step::RedrawFileList;
  }
  if (const int index = dirCellIndex(dialog, row, column); index != 0) {
    if (index == state.dirWindow.selected) {
      return clicked(dialog) ? openDirectory(dialog) : Step::KeepPolling;
    }
    if (index > state.dirCount) return Step::KeepPolling;
    state.dirWindow.selected = index;
    dialog.input.pressNeedsRelease = true;
    return Step::EnterDirList;
  }
  if (const KeyCode key = dirArrowKey(row, column); key != 0) {
    moveDirSelection(state, key);
    return Step::EnterDirList;
  }
  // The rest acts on a completed click only.
  if (!onCloseBox(row, column) && !onField(row, column) && !onFileBar(row, column) &&
      !onOpenButton(row, column) && !onEscButton(row, column)) {
    return Step::KeepPolling;
  }
  if (!clicked(dialog)) return Step::KeepPolling;
  if (onCloseBox(row, column) || onEscButton(row, column)) return Step::Cancel;
  if (onField(row, column)) {
    leaveDirList(dialog);
    hidePointer(dialog);
    drawDirList(state, dialog.colours);
    return Step::EnterField;
  }
  if (onFileBar(row, column)) {
    leaveDirList(dialog);
    return Step::EnterFileList;
  }
  return openDirectory(dialog);  // the Open button
}

// A notch of the wheel steps the list under the pointer by one entry, as
// its arrow keys do; that list takes the focus.
Step listWheel(Dialog& dialog, int row, int column, int direction) {
  FileDialogState& state = dialog.state;
  const KeyCode key = direction < 0 ? kKeyUp : kKeyDown;
  if (overFileList(row, column)) {
    if (state.focus == FocusArea::DirList) {
      leaveDirList(dialog);
      ListWindow& window = state.fileWindow;
      window.selected = window.savedSelected != 0 ? window.savedSelected : 1;
    }
    moveFileSelection(state, key);
    return Step::RedrawFileList;
  }
  if (state.focus == FocusArea::FileList) {
    leaveFileList(dialog);
    restoreDirSelection(dialog);
  }
  moveDirSelection(state, key);
  return Step::EnterDirList;
}

// A click that ended the edit of the field.
Step fieldClick(Dialog& dialog, int row, int column, Bytes& fileName) {
  FileDialogState& state = dialog.state;
  if (const int index = fileCellIndex(dialog, row, column); index != 0) {
    state.fileWindow.selected = std::min(index, state.fileCount);
    return Step::RedrawFileList;
  }
  if (const int index = dirCellIndex(dialog, row, column); index != 0) {
    state.dirWindow.selected = std::min(index, state.dirCount);
    state.pathText = cp437UpperCase(state.pathText);
    showFieldAtRest(dialog);
    return Step::EnterDirList;
  }
  if (onDirBar(row, column)) {
    state.pathText = cp437UpperCase(state.pathText);
    showFieldAtRest(dialog);
    restoreDirSelection(dialog);
    return Step::EnterDirList;
  }
  if (row >= kListFirstRow && row <= kListLastRow) return Step::EnterField;
  if (onCloseBox(row, column) || onEscButton(row, column)) return Step::Cancel;
  if (inside(row, column, kFieldRow, 12, kFieldRow, 70) || onOpenButton(row, column)) {
    return accept(dialog, fileName);
  }
  if (onFileBar(row, column)) return Step::EnterFileList;
  return Step::EnterField;
}

Step editTheField(Dialog& dialog, Bytes& fileName) {
  FileDialogState& state = dialog.state;
  int mouseRow = 0, mouseColumn = 0;
  KeyCode key = 0;
  // The field is edited with room for a path longer than its 48 columns (the
  // view scrolls); what it holds afterwards is padded to 48 again.
  Bytes text = state.pathText;
  if (text.size() < kTypedPathRoom) text.resize(kTypedPathRoom, ' ');
  editField(kAllowed, text, dialog.mousePresent, mouseRow, mouseColumn, kFillChar, kFieldRow,
            kFieldColumn, key, dialog.highlightAttr, kPathFieldWidth);
  text = trimTrailingBlanks(text);
  if (text.size() < static_cast<std::size_t>(kPathFieldWidth)) {
    text.resize(static_cast<std::size_t>(kPathFieldWidth), ' ');
  }
  state.pathText = text;
  switch (key) {
    case kKeyEnter:
      // A typed drive, directory or pattern is read and listed.
      state.pathText = trimTrailingBlanks(state.pathText);
      state.fileWindow.savedSelected = 0;
      state.dirWindow.savedSelected = 0;
      readAndReport(dialog);
      return Step::EnterFileList;
    case kKeyEsc:
      return Step::Cancel;
    case kClickKey:
      return fieldClick(dialog, mouseRow, mouseColumn, fileName);
    default:
      // The redraw composes pathText afresh: the typed text is dropped.
      return Step::EnterFileList;
  }
}

void drawDialog(const Dialog& dialog) {
  drawWindow("", kTop, kLeft, kBottom, kRight, dialog.windowAttr, dialog.shadow, dialog.frameStyle);
  drawWindow("", 8, 11, 17, 54, dialog.windowAttr, kNoShadow, kSingleFrame);
  drawWindow("", 8, 58, 17, 69, dialog.windowAttr, kNoShadow, kSingleFrame);
  if (dialog.mousePresent) drawCloseBox(kTop, kCloseBoxColumn, dialog.windowAttr);
  writeAt(kFieldRow, kLabelColumn, "File Name:", dialog.colours.numberFg, dialog.colours.windowBg);
  drawButton(kOpenFace, kButtonRow, kOpenColumn, dialog.buttonAttr, dialog.windowAttr);
  drawButton(kEscFace, kButtonRow, kEscColumn, dialog.buttonAttr, dialog.windowAttr);
}

// The start: the current directory of the current drive and every file in
// it. One removed while the program stood in it is not found, and the
// start is the root, which the current directory then is.
void startInCurrentDirectory(Dialog& dialog) {
  if (!currentDirectoryFound()) reportDiskError(dialog, kPathNotFound);
  Bytes current;
  try {
    current = currentDirectory(0);
  } catch (const DosError& error) {
    reportDiskError(dialog, error.number);
  }
  const bool endsInBackslash = !current.empty() && current.back() == '\\';
  dialog.state.pathText = current + (endsInBackslash ? "*.*" : "\\*.*");
  readAndReport(dialog);
}

Step pollFileList(Dialog& dialog, Bytes& fileName) {
  for (;;) {
    const UserInput input = nextUserInput(dialog.input);
    const Step step = input.kind == UserInput::Kind::Key ? fileListKey(dialog, input.key, fileName)
                      : input.kind == UserInput::Kind::Wheel
                          ? listWheel(dialog, input.row, input.column, input.wheel)
                          : fileListPress(dialog, input.row, input.column, fileName);
    if (step != Step::KeepPolling) return step;
  }
}

Step pollDirList(Dialog& dialog) {
  for (;;) {
    const UserInput input = nextUserInput(dialog.input);
    const Step step = input.kind == UserInput::Kind::Key ? dirListKey(dialog, input.key)
                      : input.kind == UserInput::Kind::Wheel
                          ? listWheel(dialog, input.row, input.column, input.wheel)
                          : dirListPress(dialog, input.row, input.column);
    if (step != Step::KeepPolling) return step;
  }
}

}  // namespace

void fileOpenDialog(Bytes& fileName, int mousePresent, int windowAttr, int highlightAttr,
                    int buttonAttr, int shadow, FrameStyle frameStyle) {
  Dialog dialog;
  dialog.mousePresent = mousePresent;
  dialog.windowAttr = windowAttr;
  dialog.highlightAttr = highlightAttr;
  dialog.buttonAttr = buttonAttr;
  dialog.shadow = shadow;
  dialog.frameStyle = frameStyle;
  dialog.colours = listColours(windowAttr, highlightAttr, buttonAttr);
  dialog.input.mousePresent = mousePresent;
  dialog.input.pointerUse = [&dialog](int row, int column) {
    return dialogPointerUse(dialog, row, column);
  };
  dialog.input.wheelUse = [](int row, int column) {
    return overFileList(row, column) || overDirList(row, column);
  };
  dialog.state.nameText = "*.*";
  fileName.clear();

  hidePointer(dialog);
  // The shadow margin is saved whatever the shadow flag says.
  const SavedRegion saved = saveScreenRegion(kTop, kLeft, kBottom, kRight, kShadow);
  dialog.rowBefore = saveScreenRegion(kNameRow, 1, kNameRow, kScreenColumns, kNoShadow);
  drawDialog(dialog);
  startInCurrentDirectory(dialog);

  FileDialogState& state = dialog.state;
  Step step = Step::EnterFileList;
  while (step != Step::Accept && step != Step::Cancel) {
    switch (step) {
      case Step::EnterFileList:
        state.fileWindow.selected =
            state.fileWindow.savedSelected != 0 ? state.fileWindow.savedSelected : 1;
        [[fallthrough]];
      case Step::RedrawFileList:
        state.focus = FocusArea::FileList;
        hidePointer(dialog);
        drawDirList(state, dialog.colours);
        drawFileList(state, dialog.colours);
        showHighlightedName(dialog);
        composePathText(state);
        showFieldAtRest(dialog);
        step = pollFileList(dialog, fileName);
        break;
      case Step::EnterDirList:
        state.focus = FocusArea::DirList;
        hidePointer(dialog);
        drawDirList(state, dialog.colours);
        showHighlightedName(dialog);
        step = pollDirList(dialog);
        break;
      case Step::EnterField:
        state.focus = FocusArea::Field;
        // Every way into the field from a list has hidden the pointer.
        showHighlightedName(dialog);
        step = editTheField(dialog, fileName);
        break;
      case Step::KeepPolling:
      case Step::Accept:
      case Step::Cancel:
        break;
    }
  }
  if (step == Step::Cancel) fileName.clear();

  hidePointer(dialog);
  if (step == Step::Accept) {
    drawPressedButton(kOpenFace, kButtonRow, kOpenColumn, buttonAttr, windowAttr,
                      kPressedClearedCells);
  } else {
    drawPressedButton(kEscFace, kButtonRow, kEscColumn, buttonAttr, windowAttr,
                      kPressedClearedCells);
  }
  showPointer(dialog);
  wait(kPressedButtonSeconds);
  hidePointer(dialog);
  restoreScreenRegion(dialog.rowBefore, kNameRow, 1);
  restoreScreenRegion(saved, kTop, kLeft);
}

}  // namespace swaptex
