#include "app/change_command.h"

#include <string_view>

#include "app/change_engine.h"
#include "app/commands.h"
#include "filedialog/file_open_dialog.h"
#include "platform/ascii_case.h"
#include "platform/disk/disk.h"
#include "platform/keyboard.h"
#include "platform/tones.h"
#include "ui/colours.h"
#include "ui/input_dialog.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "ui/yes_no_box.h"

namespace swaptex {

namespace {

constexpr int kFieldWidth = 40;
constexpr int kFieldFill = 0xB0;  // ░
// Top rows of the prompt for the two texts and of the question whether the
// file is text.
constexpr int kPromptTop = 6;
constexpr int kQuestionTop = 10;
// The first bytes of a DOS program, in either case.
constexpr std::string_view kProgramMark = "MZ";

Bytes allCharacters() {
  Bytes all(256, '\0');
  for (int code = 0; code < 256; ++code)
    all[static_cast<std::size_t>(code)] = static_cast<char>(code);
  return all;
}

// The file dialog's error style: yellow on red, titled "Error".
void showChoiceError(ProgramState& state, const Bytes& message) {
  const TextTable lines = {"", message, ""};
  int top = 0;
  int left = 0;
  showTextBox(lines, top, left,
              {.title = "Error",
               .delaySeconds = kUntilKeyOrClick,
               .mousePresent = state.mousePresent,
               .layoutMode = kCentredBoxAndLines,
               .textColour = kYellow,
               .boxAttr = kWhiteOnRed,
               .shadow = kShadow,
               .frameStyle = kSingleFrame});
}

// A try of the lock that a change takes; released at once.
bool lockedByAnotherChange(const ChosenFile& chosen) {
  int file = 0;
  try {
    file = openChosenFile(chosen, false);
    const bool locked = !lockFile(file);
    closeFile(file);
    return locked;
  } catch (const DosError&) {
    if (file != 0) closeAll();
    return false;
  }
}

// A sweep where tones sound; elsewhere one ring of the bell says the
// change is done.
void risingSweep() {
  if (!tonesSound()) {
    beep();
    return;
  }
  for (int hertz = 800; hertz <= 1800; hertz += 59) playTone(hertz, 0.4);
}

void fallingSweep() {
  if (!tonesSound()) {
    beep();
    return;
  }
  for (int hertz = 800; hertz >= 100; hertz -= 25) playTone(hertz, 0.7);
}

}  // namespace

Bytes chosenFileProblem(const Bytes& fileName) {
  ChosenFile chosen;
  return chosenFileProblem(fileName, chosen);
}

Bytes chosenFileProblem(const Bytes& fileName, ChosenFile& chosen) {
  if (fileName.find_first_of("*?") != Bytes::npos) return "  That is a file pattern  ";
  int attribute = 0;
  try {
    attribute = attributeOf(fileName);
  } catch (const DosError& error) {
    if (error.number == kDiskNotReady) return "  Disk Drive not Ready  ";
    return "  File not found  ";
  }
  if ((attribute & kAttributeDirectory) != 0) return "  That is a directory  ";
  // Said before the prompt, so that nobody types the texts in vain; the
  // change itself checks again.
  if ((attribute & kAttributeReadOnly) != 0) return "  That file is read-only  ";
  const Bytes extension = upperAscii(extensionOf(fileName));
  if (extension == "BAK" || extension == "LOG") return "  That is a backup or a log  ";
  // From here on the change goes to this entry and this file, whatever
  // comes to take its short name.
  try {
    chosen = chooseFile(fileName);
  } catch (const DosError&) {
    return "  File not found  ";
  }
  if (lockedByAnotherChange(chosen)) return "  That file is in use by another change  ";
  return {};
}

LengthMatch matchReplacementLength(ProgramState& state, const Bytes& fileName,
                                   const Bytes& findText, Bytes& replaceText) {
  return matchReplacementLength(state, fileName, ChosenFile{}, findText, replaceText);
}

LengthMatch matchReplacementLength(ProgramState& state, const Bytes& fileName,
                                   const ChosenFile& chosen, const Bytes& findText,
                                   Bytes& replaceText) {
  if (findText.size() > replaceText.size()) {
    Bytes start;
    try {
      const int file =
          chosen.hostPath.empty() ? openFileForReading(fileName) : openChosenFile(chosen, false);
      start = readBytes(file, 0, kProgramMark.size());
      closeFile(file);
    } catch (const DosError&) {
      // Unreadable: its type cannot be told; the change reports the failure.
    }
    char pad = '\0';
    if (upperAscii(start) != kProgramMark) {
      showNotice(state, {" ", " Unable to determine ", "    Type of file.", " "});
      bool refused = false;
      const int isText = yesNoBox(" Is this file a text file? ", state.mousePresent, kQuestionTop,
                                  kYellowOnBlue, kBlackOnGrey, kShadow, kSingleFrame, refused);
      // Esc and the close box leave the file alone rather than meaning NO.
      if (refused) return LengthMatch::Cancelled;
      pad = isText == 1 ? ' ' : '\0';
    }
    replaceText.append(findText.size() - replaceText.size(), pad);
    return LengthMatch::Accepted;
  }
  if (replaceText.size() > findText.size()) {
    showNotice(state, {" You cannot change a ", " smaller string to a ", "    bigger string."});
    return LengthMatch::Refused;
  }
  return LengthMatch::Accepted;
}

void changeTextCommand(ProgramState& state) {
  Bytes fileName;
  fileOpenDialog(fileName, state.mousePresent, kBlackOnGrey, kYellowOnBlack, kWhiteOnRed, kShadow,
                 kSingleFrame);
  if (fileName.empty()) return;
  // Only an existing file goes on; anything else is said and nothing is touched.
  ScreenChange change;
  const Bytes problem = chosenFileProblem(fileName, change.chosen);
  if (!problem.empty()) {
    showChoiceError(state, problem);
    return;
  }
  state.workScreen = saveScreenRegion(1, 1, kScreenRows, kScreenColumns, kNoShadow);
  Bytes findText;
  Bytes replaceText;
  for (;;) {
    findText = Bytes(kFieldWidth, ' ');
    replaceText = Bytes(kFieldWidth, ' ');
    KeyCode key = kDrawOnlyKey;
    inputDialog("String to Find:", "Change to String :", findText, replaceText, key,
                {.allowed = allCharacters(),
                 .mousePresent = state.mousePresent,
                 .fillChar = kFieldFill,
                 .top = kPromptTop,
                 .buttonAttr = kWhiteOnRed,
                 .fieldAttr = kYellowOnBlack,
                 .windowAttr = kBlackOnGrey,
                 .shadow = kShadow,
                 .frameStyle = kSingleFrame});
    findText = trimTrailingBlanks(findText);
    replaceText = trimTrailingBlanks(replaceText);
    // Esc, its button and the close box never lead to a change, whatever
    // the fields committed before.
    if (key == kKeyEsc || findText.empty() || replaceText.empty()) {
      restoreScreenRegion(state.workScreen, 1, 1);
      return;
    }
    const LengthMatch match =
        matchReplacementLength(state, fileName, change.chosen, findText, replaceText);
    if (match == LengthMatch::Cancelled) {
      restoreScreenRegion(state.workScreen, 1, 1);
      return;
    }
    if (match == LengthMatch::Accepted) break;
  }
  const std::int64_t changeCount =
      replaceInFile(fileName, findText, replaceText, state.mousePresent, change);
  if (changeCount != kChangeFailed) {
    if (changeCount > 0) {
      risingSweep();
    } else {
      fallingSweep();
    }
    clearBoxLines(state);
    resultReportLines(findText, replaceText, changeCount, fileName, state.boxLines,
                      change.fileReplaced, change.alreadyReplaced);
    showProgramBox(state);
  }
  restoreScreenRegion(state.workScreen, 1, 1);
}

}  // namespace swaptex
