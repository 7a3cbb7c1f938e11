/*
 * Alternates between the menu bar and the pull-down menu under it until a command sets exitChosen.
 * The bar reports its choice as a number in barChoice, which picks an entry of menuTable; the
 * pull-down menu reports its own as text in menuChoice, which openMenu matches to an item to run
 * its command. Both pass through ProgramState, with the bar's image and column.
 */
#include "app/change_command.h"
#include "app/commands.h"
#include "app/program.h"
#include "menus/hot_keys.h"
#include "menus/menu_bar.h"
#include "menus/pull_down_menu.h"
#include "ui/colours.h"
#include "ui/screen.h"

namespace swaptex {

namespace {

constexpr int kHotKeyColour = kRed;
constexpr int kNormalAttribute = kBlackOnGrey;
constexpr int kHighlightAttribute = kWhiteOnBlack;
constexpr int kBarGap = 5;
// The help window's colours: the menu picks readable ones for 0 and 0.
constexpr int kHelpTextColour = 0;
constexpr int kHelpWindowAttribute = 0;

// The menus layer takes its tables indexed from 1, ending in an empty entry.
template <typename Text>
TextTable tableOf(std::size_t count, Text text) {
  // Two spare entries: the unused index 0 and the empty one that ends the table. Four items give
  // six entries, with texts at 1 to 4 and 5 left empty.
  TextTable table(count + 2);
  for (std::size_t i = 0; i < count; ++i) table[i + 1] = text(i);
  return table;
}

void openMenu(ProgramState& state, const TextTable& bar, const Menu& menu) {
  const std::vector<MenuItem>& items = menu.items;
  const TextTable texts = tableOf(items.size(), [&](std::size_t i) { return items[i].text; });
  const TextTable help = tableOf(items.size(), [&](std::size_t i) { return items[i].help; });
  pullDownMenu(texts, help, state.menuChoice, state.barImage, bar, state.barColumn, state.barChoice,
               {.mousePresent = state.mousePresent,
                .hotKeyColour = kHotKeyColour,
                .helpTextColour = kHelpTextColour,
                .helpWindowAttr = kHelpWindowAttribute,
                .highlightAttr = kHighlightAttribute,
                .barRow = state.barRow,
                .normalAttr = kNormalAttribute,
                .shadow = kShadow,
                .frameStyle = kSingleFrame});
  if (state.menuChoice.empty()) return;
  for (const MenuItem& item : items) {
    // The choice is compared without hot-key marks, so "@Open" is found as "Open". The first match
    // wins: two items of one menu must differ in more than their marks. Separators have no command
    // and are passed over.
    if (item.command != nullptr && withoutHotKeyMarks(item.text) == state.menuChoice) {
      item.command(state);
      return;
    }
  }
}

}  // namespace

const std::vector<Menu>& menuTable() {
  static const std::vector<Menu> table = {
      {"@File",
       {{"@Open", "Change Text in a file", changeTextCommand},
        {"@Shell", "Shell to Dos", shellToDos},
        {"_", "", nullptr},
        {"@Exit", "Quit Program and Exit to Dos", exitProgram}}},
      {"@About",
       {{"@About", "About SWAPTEX", showAboutBox},
        {"_", "", nullptr},
        {"@Help", "Help on Program Usage", showHelpBox}}},
  };
  return table;
}

void runMainLoop(ProgramState& state) {
  const std::vector<Menu>& menus = menuTable();
  const TextTable bar = tableOf(menus.size(), [&](std::size_t i) { return menus[i].title; });
  while (!state.exitChosen) {
    menuBar(bar, state.barImage, state.hotKeysOn, state.mousePresent, state.barChoice,
            kHotKeyColour, kNormalAttribute, kHighlightAttribute, state.barRow, kBarGap,
            state.barColumn);
    // Choices count from 1, so 1 opens menus[0]; 0 or a number past the last menu opens nothing
    // and the bar runs again.
    if (state.barChoice >= 1 && state.barChoice <= static_cast<int>(menus.size())) {
      openMenu(state, bar, menus[static_cast<std::size_t>(state.barChoice - 1)]);
    }
    state.hotKeysOn = 1;
  }
}

}  // namespace swaptex
