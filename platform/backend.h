// The device under the console: the one interface with two implementations,
// the terminal backend for real use and the scripted backend for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/input.h"

namespace swaptex {

class Backend {
 public:
  virtual ~Backend() = default;

  // Bring the device up to date with the cell store, the cursor and the
  // pointer. Cheap when nothing changed.
  virtual void present(const ConsoleState& screen) = 0;
  // Read what the device has sent, waiting at most maxBlockSeconds (kNever:
  // as long as it takes) for something to arrive, and append it to input
  // (keys as DOS key bytes and pastes as key-queue entries, pointer reports,
  // in arrival order). A signal may end the wait early.
  virtual void pollInput(double maxBlockSeconds, InputState& input) = 0;

  virtual double monotonicSeconds() = 0;
  virtual void sleepSeconds(double seconds) = 0;
  virtual double secondsSinceMidnight() = 0;

  // Ring the device's bell; returns at once (the caller keeps the timing).
  virtual void ringBell() = 0;
  // Start a tone of that frequency and length where the device can; returns
  // at once (the caller keeps the timing).
  virtual void startTone(int hertz, double seconds) = 0;
  // Whether startTone sounds at all (the Linux console's speaker does; a
  // terminal emulator has only its bell, which does not last).
  virtual bool soundsTones() { return false; }

  virtual bool hasMouse() = 0;

  // The start-up report goes on the device as it is, at its cursor, before
  // the full screen is taken: where the cursor stood then (clamped to
  // 80x25), and the report's text and line breaks. The first call asks the
  // device and returns at once; the answer may come later, with the input,
  // or never. False, and 1,1, while it has not come.
  virtual bool startCursor(int& row, int& column) {
    row = column = 1;
    return false;
  }
  virtual void echoText(const Bytes&, int) {}
  virtual void echoNewLine() {}
  // Takes the whole screen for the program (until the backend goes).
  virtual void enterFullScreen() {}

  // Hand the device over to a child program (argv[0] looked up on PATH),
  // wait for it and take the device back, redrawn. The child starts on the
  // device's own screen cleared in the console's colour pair, the cursor at
  // its top left, as the shell leaves the console. Returns the child's exit
  // status, or -1 when it could not be started.
  virtual int runChild(const std::vector<std::string>& argv) = 0;
};

// Install the machine's backend; resets the console and the input state.
void installBackend(std::unique_ptr<Backend> backend);
Backend& backend();
bool backendInstalled();
// Drops the backend (the terminal is given back).
void removeBackend();

// Brings the device up to date with the cell store, then sleeps until the
// device sends input (into inputState()) or `seconds` have passed (kNever:
// until input comes). Returns at once when keys are queued.
void awaitInput(double seconds);

}  // namespace swaptex
