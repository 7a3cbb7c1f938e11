#include "app/change_command.h"
#include "app/commands.h"
#include "app/program.h"
#include "menus/menu_bar.h"
#include "menus/pull_down_menu.h"

namespace swaptex {

namespace {

constexpr int kHotKeyColour = 4;
constexpr int kNormalAttribute = 112;
constexpr int kHighlightAttribute = 15;
constexpr int kBarGap = 5;
// The help window's colours: the menu picks readable ones for 0 and 0.
constexpr int kHelpTextColour = 0;
constexpr int kHelpWindowAttribute = 0;

void runCommand(ProgramState& state) {
  for (const CommandEntry& entry : commandTable()) {
    if (entry.text == state.menuChoice) {
      entry.command(state);
      return;
    }
  }
}

void openMenu(ProgramState& state, const TextTable& items, const TextTable& help) {
  pullDownMenu(items, help, state.menuChoice, state.barImage, state.mousePresent, kHotKeyColour,
               kHelpTextColour, kHelpWindowAttribute, kHighlightAttribute, state.barRow,
               state.barColumn, state.barChoice, kNormalAttribute, 1, 1);
  if (!state.menuChoice.empty()) runCommand(state);
}

}  // namespace

const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = {
      {"Exit", exitProgram},   {"Open", changeTextCommand}, {"Shell", shellToDos},
      {"About", showAboutBox}, {"Help", showHelpBox},
  };
  return table;
}

void runMainLoop(ProgramState& state) {
  while (!state.exitChosen) {
    menuBar(state.barItems, state.barImage, state.hotKeysOn, state.mousePresent, state.barChoice,
            kHotKeyColour, kNormalAttribute, kHighlightAttribute, state.barRow, kBarGap,
            state.barColumn);
    if (state.barChoice == 1) {
      openMenu(state, state.fileItems, state.fileHelp);
    } else if (state.barChoice == 2) {
      openMenu(state, state.aboutItems, state.aboutHelp);
    }
    state.hotKeysOn = 1;
  }
}

}  // namespace swaptex
