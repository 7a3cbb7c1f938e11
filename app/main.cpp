// The program's entry: the command line, then the program on the terminal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app/program.h"
#include "platform/host_text.h"
#include "platform/terminal_backend.h"

namespace {

constexpr char kUsage[] =
    "Usage: swaptex\n"
    "\n"
    "Full-screen program that changes a string in a file, in place: pick the\n"
    "file, type the text to find and the text to put in its place, and every\n"
    "occurrence is replaced, ignoring case, byte for byte, without changing\n"
    "the file's length. NAME.BAK gets a copy of the file first, and NAME.LOG\n"
    "lists the position of every occurrence.\n"
    "\n"
    "Keys: the highlighted letters, Alt+letter, arrows, Enter, Tab, Esc; F1 in\n"
    "a menu shows help. The mouse works in every menu and box.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 && argc == 2) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0 && argc == 2) {
      std::printf("swaptex %s\n", SWAPTEX_VERSION);
      return 0;
    }
    std::fprintf(stderr, "swaptex: unexpected argument '%s' (try 'swaptex --help')\n",
                 swaptex::visibleText(argv[1]).c_str());
    return 2;
  }
  std::string whyNot;
  auto terminal = swaptex::openTerminalBackend(whyNot);
  if (!terminal) {
    std::fprintf(stderr, "swaptex: %s\n", whyNot.c_str());
    return 1;
  }
  swaptex::installBackend(std::move(terminal));
  swaptex::ProgramState state;
  swaptex::runProgram(state);
  swaptex::removeBackend();
  return 0;
}
