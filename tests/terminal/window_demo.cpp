// Draws framed windows and every code page byte on the real terminal, then
// waits for a key: the program the tmux test looks at.
// With --defer, termination signals are only recorded: p shows the recorded
// one, any other key ends the demo the way that signal would. c runs the
// shell command in DEMO_CHILD with the terminal handed over.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/signals.h"
#include "platform/terminal/terminal_backend.h"
#include "ui/screen.h"
#include "ui/user_input.h"

namespace swaptex {
namespace {

constexpr int kTableTop = 16;
constexpr int kTableLeft = 6;
constexpr int kBytesPerRow = 64;

void writeAt(int row, int column, const Bytes& text, int foreground, int background) {
  setColourPair(foreground, background);
  moveCursor(row, column);
  writeText(text);
}

// A line on the normal screen at the terminal's cursor, the way the program
// reports before taking the full screen; it stays after the demo ends. The
// terminal's answer to where its cursor stood comes later, if at all.
void startUpReport() {
  int row = 1;
  int column = 1;
  backend().startCursor(row, column);
  moveCursor(row, column);
  console().echoToDevice = true;
  setColourPair(11, 0);
  writeText("DEMO-REPORT");
  newLine();
  console().echoToDevice = false;
  backend().enterFullScreen();
}

void drawDemo() {
  writeAt(1, 1, " Swaptex terminal demo" + Bytes(58, ' '), 0, 7);
  drawWindow("Single", 3, 2, 8, 24, 0x1F, 1, 1);
  drawWindow("Double", 3, 28, 8, 50, 0x4E, 1, 2);
  drawWindow("Horizontal", 3, 54, 8, 76, 0x2F, 1, 3);
  drawWindow("Vertical", 10, 2, 14, 24, 0x30, 1, 4);
  drawWindow("Plain", 10, 28, 14, 50, 0x5F, 0, 0);

  // Every byte, the control range included, written straight into the
  // cells: writeText would act on the control bytes instead.
  drawWindow("All 256 bytes", kTableTop, kTableLeft, kTableTop + 5, kTableLeft + kBytesPerRow + 1,
             0x07, 1, 2);
  for (int row = 0; row < 256 / kBytesPerRow; ++row) {
    Bytes cells;
    for (int i = 0; i < kBytesPerRow; ++i) {
      cells += static_cast<char>(row * kBytesPerRow + i);
      cells += static_cast<char>(0x07);
    }
    writeCells(cellOffset(kTableTop + 1 + row, kTableLeft + 1), cells);
  }

  writeAt(24, 1, "DEMO-READY pid=" + std::to_string(getpid()) + " press a key", 14, 0);
}

int runDemo(bool defer) {
  std::string whyNot;
  std::unique_ptr<Backend> terminal = openTerminalBackend(whyNot);
  if (!terminal) {
    std::fprintf(stderr, "window_demo: %s\n", whyNot.c_str());
    return 1;
  }
  installBackend(std::move(terminal));
  if (defer) deferTerminationSignals(true);
  startUpReport();
  drawDemo();
  InputWait keysOnly;
  for (;;) {
    const KeyCode key = nextUserInput(keysOnly).key;
    const int signal = pendingTerminationSignal();
    if (key == 'p') {
      writeAt(25, 1, "PENDING=" + std::to_string(signal), 7, 0);
      continue;
    }
    if (key == 'c') {
      const char* command = std::getenv("DEMO_CHILD");
      const int status = backend().runChild({"sh", "-c", command != nullptr ? command : "true"});
      writeAt(25, 1, "CHILD-STATUS=" + std::to_string(status) + "   ", 7, 0);
      continue;
    }
    if (signal != 0)
      exitForSignal(signal, "window_demo: ended by signal " + std::to_string(signal));
    break;
  }
  // The answer, taken with the input meanwhile.
  int row = 1;
  int column = 1;
  const bool known = backend().startCursor(row, column);
  removeBackend();
  std::printf("DEMO-DONE start=%s\n",
              known ? (std::to_string(row) + "," + std::to_string(column)).c_str() : "unknown");
  return 0;
}

}  // namespace
}  // namespace swaptex

int main(int argc, char** argv) {
  return swaptex::runDemo(argc > 1 && std::string(argv[1]) == "--defer");
}
