/*
 * Owns the single backend and starts the console and input state afresh with each install.
 */
#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>

namespace swaptex {

namespace {
std::unique_ptr<Backend> theBackend;
}

void installBackend(std::unique_ptr<Backend> next) {
  // The old backend's destructor runs before the state is reset.
  theBackend.reset();
  resetConsole();
  inputState() = InputState{};
  theBackend = std::move(next);
}

Backend& backend() {
  if (!theBackend) {
    std::fputs("swaptex: no console backend installed\n", stderr);
    std::abort();
  }
  return *theBackend;
}

bool backendInstalled() {
  return theBackend != nullptr;
}

void removeBackend() {
  theBackend.reset();
}

void awaitInput(double seconds) {
  refreshScreen();
  InputState& input = inputState();
  // With keys queued the poll still collects input but does not block.
  backend().pollInput(input.keys.empty() ? seconds : 0.0, input);
}

}  // namespace swaptex
