#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "platform/keyboard.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine.h"
#include "ui/machine.h"

namespace swaptex {
namespace {

constexpr KeyCode kAltF = -33;
constexpr KeyCode kAltA = -30;

class PointerWaitTest : public testing::DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    makeDir("work");
    setCurrent("work");
    writeFile("work/letter.txt", "Hello, hello world.\r\n");
    writeFile("tools/swaptex");
    // Longer than the help window, so that Down scrolls it.
    std::string help;
    for (int line = 1; line <= 30; ++line) help += "line " + std::to_string(line) + "\r\n";
    for (const char* item : {"OPEN", "SHELL", "EXIT"}) {
      writeFile("tools/" + std::string(item) + ".HLP", help);
    }
    setProgramHostPath(hostPath("tools/swaptex"));
  }
  void TearDown() override {
    setProgramHostPath("");
    DiskFixture::TearDown();
  }

  // A move of the mouse to the next of a spread of cells, as a hand does
  // between keys.
  void move() {
    moves = moves * 37 + 11;
    machine.moveTo(3 + moves % 21, 1 + moves * 7 % 80);
  }

  ScriptedBackend& machine = testing::freshMachine();
  unsigned moves = 0;
};

// Every redraw hides the pointer and every pass of a wait shows it, so
// whatever a box hid, the pointer shows at the mouse's cell whenever the
// program waits, however long the run.
TEST_F(PointerWaitTest, ThePointerShowsAtTheMouseWheneverTheProgramWaits) {
  machine.keepWaits = true;
  machine.keepScreens = true;
  for (int round = 0; round < 4; ++round) {
    // The menus, Left and Right between them, F1's help.
    machine.key(kAltF);
    move();
    machine.key(kKeyDown);
    move();
    machine.key(kKeyRight);
    move();
    machine.key(kKeyLeft);
    move();
    machine.key(kKeyUp);
    move();
    machine.key(kKeyF1);
    move();
    machine.key(kKeyDown);
    move();
    machine.key(kKeyEsc);
    move();
    machine.key(kKeyEsc);
    move();
    // About and Help, one closed by a key and one by a click.
    machine.key(kAltA).key(kKeyEnter);
    move();
    machine.key(kKeyEsc);
    move();
    machine.key(kAltA).type("h");
    move();
    machine.click(24, 2);
    move();
    // The file-open dialog, the input dialog, the notice and the yes/no box.
    machine.key(kAltF).type("o");
    move();
    machine.key(kKeyDown);
    move();
    machine.key(kKeyUp);
    move();
    machine.key(kKeyEnter);
    move();
    machine.type("hello");
    move();
    machine.key(kKeyEnter).type("HI");
    move();
    machine.key(kKeyEnter);
    move();
    machine.key(kKeyEsc);
    move();
    machine.key(kKeyEsc);
    move();
  }
  machine.key(kAltF).type("e");
  ProgramState state;
  showTitleScreen(state);
  paintDesktop(state);
  runMainLoop(state);
  ASSERT_TRUE(state.exitChosen);
  ASSERT_TRUE(machine.scriptFinished());

  // The run went through every kind of box.
  for (const char* shown :
       {"Shell to Dos", "About SWAPTEX", "line 2", "keeps its length", "Press High Lighted Key",
        "LETTER.TXT", "String to Find:", "Unable to determine", "Is this file a text file?"}) {
    bool seen = false;
    for (const ScreenSnapshot& screen : testing::eventScreens(machine)) {
      for (int row = 1; row <= kScreenRows && !seen; ++row) {
        seen = testing::rowTextIn(screen, row).find(shown) != Bytes::npos;
      }
    }
    EXPECT_TRUE(seen) << shown;
  }
  int wrong = 0;
  for (std::size_t i = 0; i < machine.waits.size(); ++i) {
    const PointerAtWait& at = machine.waits[i];
    const bool right =
        at.visibility == 0 && at.shown && at.row == at.mouseRow && at.column == at.mouseColumn;
    if (right || ++wrong > 5) continue;
    ADD_FAILURE() << "wait " << i << " in " << at.site << ": count " << at.visibility
                  << (at.shown ? ", shown" : ", hidden") << " at (" << at.row << ", " << at.column
                  << "), the mouse at (" << at.mouseRow << ", " << at.mouseColumn << ")";
  }
  EXPECT_EQ(wrong, 0) << "of " << machine.waits.size() << " waits";
}

}  // namespace
}  // namespace swaptex
