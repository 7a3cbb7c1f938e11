#include "app/commands.h"

#include <cstdlib>

#include "platform/disk/host_queries.h"
#include "ui/colours.h"
#include "ui/text_box.h"

namespace swaptex {

namespace {

void setBoxLines(ProgramState& state, const std::vector<Bytes>& lines) {
  clearBoxLines(state);
  for (std::size_t i = 0; i < lines.size() && i + 1 < state.boxLines.size(); ++i) {
    state.boxLines[i + 1] = lines[i];
  }
}

Bytes shellName() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && *shell != '\0' ? Bytes(shell) : Bytes("/bin/sh");
}

}  // namespace

void clearBoxLines(ProgramState& state, int last) {
  for (int i = 1; i <= last && static_cast<std::size_t>(i) < state.boxLines.size(); ++i) {
    state.boxLines[i].clear();
  }
}

void showProgramBox(ProgramState& state) {
  int top = 0;
  int left = 0;
  showTextBox(state.boxLines, "", 0, state.mousePresent, kCentredBox, top, left, kRed, kBlackOnGrey,
              kShadow, kSingleFrame);
}

void showAboutBox(ProgramState& state) {
  setBoxLines(state, {" ", "      Swaptex/386 v4.2", "  Changes a string in a file, in place,",
                      "  ignoring case, byte for byte; the file",
                      "  keeps its length. Backup and log too.", " "});
  showProgramBox(state);
  clearBoxLines(state, 6);
}

void showHelpBox(ProgramState& state) {
  setBoxLines(state, {"      Swaptex/386 v4.2", "  File, Open: pick a file, type the",
                      "  text to find and its replacement.", "----------------------------",
                      "   Click Mouse on Menu or", "   Press High Lighted Key"});
  showProgramBox(state);
  clearBoxLines(state, 6);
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
    setBoxLines(
        state,
        {" ", " The command shell could not be started: ", "   " + shellName().substr(0, 60), " "});
    showProgramBox(state);
    clearBoxLines(state, 4);
  }
  slideInScreen(state.workScreen);
}

}  // namespace swaptex
