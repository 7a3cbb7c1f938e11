// The backend for tests: the same cell store as the real console, a script
// of keys, pointer events and pauses, a virtual clock that makes every wait
// and tone instant, and a record of the tones and bells.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace swaptex {

// Thrown when the program waits for input the script no longer holds.
struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScriptEvent {
  enum class Kind { Key, Paste, Pointer, Pause };
  Kind kind = Kind::Key;
  std::string keyBytes;  // a paste's text as the queue holds it
  MouseReport pointer;
  double seconds = 0;
};

// The screen as the user saw it at one moment: when the program was handed
// an event (before it read it) or when it began to sleep.
struct ScreenSnapshot {
  enum class Reason { Key, Paste, Pointer, Sleep };
  Reason reason = Reason::Key;
  double seconds = 0;  // the sleep's length
  double clock = 0;
  Bytes cells;  // the cell store, as readCells gives it
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = true;
  int cursorFirstLine = 11;
  int cursorLastLine = 12;
};

// The pointer as the program left it when it began to wait for input.
struct PointerAtWait {
  int visibility = 0;  // the mouse driver's count; the pointer shows at 0
  bool shown = false;
  // Where the pointer is drawn, and where the script last put the mouse.
  int row = 0;
  int column = 0;
  int mouseRow = 0;
  int mouseColumn = 0;
  std::string site;  // the functions that waited
};

struct ToneRecord {
  int hertz = 0;
  double seconds = 0;
};

class ScriptedBackend : public Backend {
 public:
  ScriptedBackend();

  // Script: keys in DOS key bytes, typed text, KeyCodes.
  ScriptedBackend& key(KeyCode code);
  ScriptedBackend& keyBytes(const std::string& dosBytes);
  ScriptedBackend& type(const std::string& text);
  // A paste of UTF-8 text, as a terminal brackets it: one entry in the key
  // queue holding what a text field takes from it (pasteText).
  ScriptedBackend& paste(const std::string& utf8);
  // Pointer: a move with the buttons as they are, a press and a release at a
  // cell, a complete left click, the wheel, and a pause (a hold when a
  // button is down).
  ScriptedBackend& moveTo(int row, int column);
  ScriptedBackend& press(int row, int column, int buttons = 1);
  ScriptedBackend& release();
  ScriptedBackend& click(int row, int column);
  // Turns the wheel over a cell: notches below 0 up, above 0 down, one
  // report each, arriving together.
  ScriptedBackend& wheel(int row, int column, int notches);
  ScriptedBackend& pause(double seconds);

  bool scriptFinished() const;

  // What the program did with the devices.
  std::vector<ToneRecord> tones;
  int bells = 0;
  // Like the Linux console, whose tones sound; false: a terminal emulator.
  bool tonesSound = true;
  std::vector<std::vector<std::string>> childrenRun;
  // The console as each child was handed the device.
  std::vector<ScreenSnapshot> childScreens;
  // The working directory each child was run in ("" when it had none).
  std::vector<std::string> childDirectories;
  int childExitStatus = 0;
  int presents = 0;
  // Set to keep the cell store as each present showed it.
  bool keepFrames = false;
  std::vector<Bytes> frames;
  double clock = 0;                   // virtual seconds since the start
  double startTimeOfDay = 12 * 3600;  // noon
  // Moves the clock on at every reading, as work takes time.
  double secondsPerClockRead = 0;
  bool mouse = true;
  // Where the device's cursor stands at start, when it tells (at the first
  // question, only at later ones as an answer that came with the input, or
  // never), the text echoed to it before the full screen was taken ("\n"
  // for a line break), and whether it was.
  enum class StartAnswer { AtOnce, Later, Never };
  int startRow = 1;
  int startColumn = 1;
  StartAnswer startAnswer = StartAnswer::AtOnce;
  int startQuestions = 0;
  std::string echoed;
  bool fullScreen = false;
  // Set to keep a snapshot of the screen at every event handed over and
  // every sleep, in order, for tests of what a box showed while it was open.
  bool keepScreens = false;
  std::vector<ScreenSnapshot> screens;
  // Set to keep the pointer at every poll that may block.
  bool keepWaits = false;
  std::vector<PointerAtWait> waits;

  void present(const ConsoleState& screen) override;
  void pollInput(double maxBlockSeconds, InputState& input) override;
  double monotonicSeconds() override;
  void sleepSeconds(double seconds) override;
  double secondsSinceMidnight() override;
  void ringBell() override;
  void startTone(int hertz, double seconds) override;
  bool soundsTones() override { return tonesSound; }
  bool hasMouse() override;
  int runChild(const std::vector<std::string>& argv) override;
  bool startCursor(int& row, int& column) override;
  void echoText(const Bytes& text, int attribute) override;
  void echoNewLine() override;
  void enterFullScreen() override;

 private:
  void keepScreen(ScreenSnapshot::Reason reason, double seconds = 0);
  ScreenSnapshot snapshotOfConsole() const;

  std::deque<ScriptEvent> script_;
  MouseReport pointer_;
  MouseReport delivered_;
  double headSince_ = -1;
  long idlePolls_ = 0;
  long stuckPolls_ = 0;
};

// A textual picture of the screen, one line per row, for failure messages.
std::string screenDump();

}  // namespace swaptex
