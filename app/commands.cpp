/*
 * Notices share one table, boxLines: showNotice copies its lines in from index 1, shows the box
 * until a key or a click, then empties the table again. The about and help commands send fixed
 * texts that way. The shell command saves the whole screen in workScreen, runs the command
 * interpreter on a blank one, and slides the saved picture back afterwards.
 */
#include "app/commands.h"

#include <cstdlib>

#include "platform/disk/host_queries.h"
#include "ui/colours.h"
#include "ui/text_box.h"

namespace swaptex {

namespace {

Bytes shellName() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && *shell != '\0' ? Bytes(shell) : Bytes("/bin/sh");
}

}  // namespace

void clearBoxLines(ProgramState& state) {
  for (std::size_t i = 1; i < state.boxLines.size(); ++i) state.boxLines[i].clear();
}

void showProgramBox(const TextTable& lines, int mousePresent) {
  int top = 0;
  int left = 0;
  showTextBox(lines, top, left,
              {.title = "",
               .delaySeconds = kUntilKeyOrClick,
               .mousePresent = mousePresent,
               .layoutMode = kCentredBox,
               .textColour = kRed,
               .boxAttr = kBlackOnGrey,
               .shadow = kShadow,
               .frameStyle = kSingleFrame});
}

void showProgramBox(ProgramState& state) {
  showProgramBox(state.boxLines, state.mousePresent);
}

void showNotice(ProgramState& state, const std::vector<Bytes>& lines) {
  // The box ends at the first empty line, so what a longer text left behind would show below a
  // shorter one; for the same reason a blank row is given as a space.
  clearBoxLines(state);
  // With 11 entries and index 0 unused, ten lines fit; an eleventh is dropped.
  for (std::size_t i = 0; i < lines.size() && i + 1 < state.boxLines.size(); ++i) {
    state.boxLines[i + 1] = lines[i];
  }
  showProgramBox(state);
  clearBoxLines(state);
}

void showAboutBox(ProgramState& state) {
  showNotice(state, {" ", "      Swaptex/386 v4.2", "  Changes a string in a file, in place,",
                     "  ignoring case, byte for byte; the file",
                     "  keeps its length. Backup and log too.", " "});
}

void showHelpBox(ProgramState& state) {
  showNotice(state, {"      Swaptex/386 v4.2", "  File, Open: pick a file, type the",
                     "  text to find and its replacement.", "----------------------------",
                     "   Click Mouse on Menu or", "   Press High Lighted Key"});
}

void shellToDos(ProgramState& state) {
  state.workScreen = saveScreenRegion(1, 1, kScreenRows, kScreenColumns, kNoShadow);
  setColourPair(kLightGrey, kBlack);
  clearScreen();
  refreshScreen();
  const int status = runCommandInterpreter();
  if (status < 0) {
    // Show the notice over the desktop it came from.
    restoreScreenRegion(state.workScreen, 1, 1);
    showNotice(
        state,
        {" ", " The command shell could not be started: ", "   " + shellName().substr(0, 60), " "});
  }
  // Runs after a failed start too, over the picture already put back for the notice.
  slideInScreen(state.workScreen);
}

}  // namespace swaptex
