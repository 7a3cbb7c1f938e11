// The program's entry: with arguments, the command line; without, the
// full-screen program on the terminal.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/program.h"
#include "platform/standard_streams.h"
#include "platform/terminal/terminal_backend.h"

int main(int argc, char** argv) {
  // Before any file is opened: one given a closed standard number would take
  // the output meant for it.
  if (!swaptex::openClosedStandardStreams()) {
    std::fprintf(stderr, "swaptex: cannot open /dev/null: %s\n", std::strerror(errno));
    return 1;
  }
  if (argc > 1) return swaptex::commandLineMain(argc, argv);
  std::string whyNot;
  auto terminal = swaptex::openTerminalBackend(whyNot);
  if (!terminal) {
    std::fprintf(stderr, "swaptex: %s (try 'swaptex --help' for the command line)\n",
                 whyNot.c_str());
    return 1;
  }
  swaptex::installBackend(std::move(terminal));
  swaptex::ProgramState state;
  swaptex::runProgram(state);
  swaptex::removeBackend();
  return 0;
}
