/*
 * Plays a scripted user to the program under test and records what it does with screen, sound and
 * child processes. The builder calls append events to script_, and pollInput hands them over from
 * the front once the earlier input has been read and a few idle polls have passed. Time is the
 * member clock, moved on by polls, sleeps and clock readings, so no real waiting happens. A wait
 * that the script can no longer end throws ScriptExhausted, with the waiting functions and a
 * picture of the screen in its message.
 */
#include "tests/support/scripted_backend.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include "platform/input.h"
#include "platform/terminal/terminal_input.h"

namespace swaptex {

namespace {

// Polls after which a program that still waits, with nothing left to give
// it, is taken to wait for good.
constexpr long kExhaustedPolls = 1000;
// Polls after which an event that cannot be delivered is taken to be stuck.
constexpr long kStuckPolls = 200000;
// The next event goes in only after the program has polled a few times with
// nothing to read, as a person reacts to what the screen shows; a single
// "drop a waiting key" check never swallows the next scripted key.
constexpr long kReactionPolls = 3;
// Even a non-blocking poll takes a little time.
constexpr double kPollSeconds = 0.0001;
// A poll that may block, with the next event due, lets this much virtual
// time pass: the person's reaction.
constexpr double kReactionSeconds = 0.015;

// Takes what stands between '(' and the first '+' after it. A frame without a symbol name, such as
// "prog(+0x12) [0x...]", gives an empty string, which waitSite skips.
std::string demangle(const char* symbol) {
  // backtrace_symbols gives "binary(mangled+0x12) [0x...]".
  std::string text = symbol;
  const auto open = text.find('(');
  const auto plus = text.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return {};
  const std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  // A name that is no C++ symbol, such as main, fails to demangle and is returned as it stands.
  return status == 0 && name ? std::string(name.get()) : mangled;
}

// The chain of program functions that was polling, innermost first.
std::string waitSite() {
  void* frames[48];
  const int count = backtrace(frames, 48);
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
  std::string site;
  int shown = 0;
  // Looks at up to 48 frames and names at most 8 of them. The backend's own frames and this
  // function are left out, so that the first name is the code that asked for input.
  for (int i = 0; i < count && symbols && shown < 8; ++i) {
    std::string name = demangle(symbols.get()[i]);
    if (name.empty() || name.find("swaptex::") == std::string::npos) continue;
    if (name.find("ScriptedBackend") != std::string::npos ||
        name.find("waitSite") != std::string::npos)
      continue;
    const auto paren = name.find('(');
    if (paren != std::string::npos) name.erase(paren);
    if (name.rfind("swaptex::", 0) == 0) name.erase(0, 9);
    site += (shown++ == 0 ? "" : " <- ") + name;
  }
  return site.empty() ? "(unknown; link the test with exported symbols)" : site;
}

}  // namespace

std::string screenDump() {
  std::ostringstream out;
  for (int row = 1; row <= kScreenRows; ++row) {
    out << (row < 10 ? " " : "") << row << " |";
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int c = charAt(row, column);
      // A zero byte shows as a blank. Control bytes and those outside ASCII become '#', so each
      // cell stays one character wide and the columns line up.
      out << (c >= 32 && c < 127 ? static_cast<char>(c) : (c == 0 ? ' ' : '#'));
    }
    out << "|\n";
  }
  return out.str();
}

ScriptedBackend::ScriptedBackend() = default;

ScriptedBackend& ScriptedBackend::key(KeyCode code) {
  // A negative code becomes two bytes, a zero and then the positive value: -59 gives 0 and 59.
  // Both go into one event and so arrive as one key.
  if (code < 0) return keyBytes(std::string{'\0', static_cast<char>(-code)});
  return keyBytes(std::string(1, static_cast<char>(code)));
}

ScriptedBackend& ScriptedBackend::keyBytes(const std::string& dosBytes) {
  ScriptEvent event;
  event.kind = ScriptEvent::Kind::Key;
  event.keyBytes = dosBytes;
  script_.push_back(event);
  return *this;
}

ScriptedBackend& ScriptedBackend::type(const std::string& text) {
  // Each character is an event of its own and waits for its own idle polls, whereas a paste
  // arrives whole.
  for (const char c : text) keyBytes(std::string(1, c));
  return *this;
}

ScriptedBackend& ScriptedBackend::paste(const std::string& utf8) {
  ScriptEvent event;
  event.kind = ScriptEvent::Kind::Paste;
  event.keyBytes = pasteText(utf8);
  script_.push_back(event);
  return *this;
}

namespace {
ScriptEvent pointerEvent(const MouseReport& report) {
  ScriptEvent event;
  event.kind = ScriptEvent::Kind::Pointer;
  event.pointer = report;
  return event;
}
}  // namespace

ScriptedBackend& ScriptedBackend::moveTo(int row, int column) {
  // pointer_ is the mouse as the script has placed it so far, ahead of what the program has seen;
  // delivered_ follows the reports handed over. The buttons are kept, so a move after a press is a
  // drag.
  pointer_.row = row;
  pointer_.column = column;
  script_.push_back(pointerEvent(pointer_));
  return *this;
}

ScriptedBackend& ScriptedBackend::press(int row, int column, int buttons) {
  // A press in another cell is preceded by a move with the old buttons. A click there thus makes
  // three reports: move, press, release.
  if (row != pointer_.row || column != pointer_.column) moveTo(row, column);
  pointer_.buttons = buttons;
  script_.push_back(pointerEvent(pointer_));
  return *this;
}

ScriptedBackend& ScriptedBackend::release() {
  pointer_.buttons = 0;
  script_.push_back(pointerEvent(pointer_));
  return *this;
}

ScriptedBackend& ScriptedBackend::click(int row, int column) {
  return press(row, column).release();
}

ScriptedBackend& ScriptedBackend::wheel(int row, int column, int notches) {
  pointer_.row = row;
  pointer_.column = column;
  // The wheel step is set on a copy, because pointer_ is the base of later reports and they would
  // repeat it. Notches of -3 give three reports of -1; 0 gives none.
  MouseReport notch = pointer_;
  notch.wheel = notches < 0 ? -1 : 1;
  for (int i = 0; i < std::abs(notches); ++i) script_.push_back(pointerEvent(notch));
  return *this;
}

ScriptedBackend& ScriptedBackend::pause(double seconds) {
  ScriptEvent event;
  event.kind = ScriptEvent::Kind::Pause;
  event.seconds = seconds;
  script_.push_back(event);
  return *this;
}

bool ScriptedBackend::scriptFinished() const {
  return script_.empty();
}

void ScriptedBackend::present(const ConsoleState&) {
  ++presents;
  if (keepFrames) frames.push_back(readCells(0, kCellStoreBytes));
}

void ScriptedBackend::pollInput(double maxBlockSeconds, InputState& input) {
  // True once the program has taken everything delivered before. Until then no key or pointer
  // event goes in and the poll does not count as idle.
  const bool ready = input.keys.empty() && pointerFeedSettled(input.pointer);
  bool delivered = false;
  if (!script_.empty()) {
    // The head's time starts at the first poll that sees it, not when it was scripted; -1 marks a
    // head not yet timed.
    if (headSince_ < 0) headSince_ = clock;
    ScriptEvent& head = script_.front();
    if (head.kind == ScriptEvent::Kind::Pause) {
      // The small tolerance absorbs rounding in the summed clock. The poll that ends a pause
      // delivers nothing; the next event can go in at the following poll.
      if (clock - headSince_ >= head.seconds - 1e-9) {
        script_.pop_front();
        headSince_ = -1;
        // A pause already stands for the time a person takes.
        idlePolls_ = kReactionPolls;
        return;
      }
    } else if (ready && idlePolls_ >= kReactionPolls) {
      if (head.kind == ScriptEvent::Kind::Key || head.kind == ScriptEvent::Kind::Paste) {
        const bool paste = head.kind == ScriptEvent::Kind::Paste;
        input.keys.push_back({head.keyBytes, paste});
        script_.pop_front();
        keepScreen(paste ? ScreenSnapshot::Reason::Paste : ScreenSnapshot::Reason::Key);
      } else {
        // A gesture's reports arrive together, as they do from a terminal.
        while (!script_.empty() && script_.front().kind == ScriptEvent::Kind::Pointer) {
          feedPointerReport(input.pointer, script_.front().pointer, clock);
          delivered_ = script_.front().pointer;
          script_.pop_front();
        }
        keepScreen(ScreenSnapshot::Reason::Pointer);
      }
      delivered = true;
      headSince_ = -1;
    }
  }
  // A delivering poll returns without moving the clock, and it alone clears the stuck count.
  if (delivered) {
    idlePolls_ = 0;
    stuckPolls_ = 0;
    return;
  }
  if (keepWaits && maxBlockSeconds > 0) {
    PointerAtWait at;
    at.visibility = input.pointerVisibility;
    at.shown = console().pointerShown;
    at.row = input.pointer.latest.row;
    at.column = input.pointer.latest.column;
    at.mouseRow = delivered_.row;
    at.mouseColumn = delivered_.column;
    at.site = waitSite();
    waits.push_back(std::move(at));
  }
  // A blocked wait lasts as on a device: until the pause at the head of the
  // script is over or its next event comes, else for as long as allowed.
  double blocked = maxBlockSeconds;
  if (!script_.empty()) {
    const ScriptEvent& head = script_.front();
    if (head.kind == ScriptEvent::Kind::Pause) {
      // Only the rest of the pause is waited for: 0.5 s first seen at clock 2.0 leaves 0.3 s at
      // clock 2.2.
      blocked = std::min(blocked, headSince_ + head.seconds - clock);
    } else if (ready) {
      blocked = std::min(blocked, kReactionSeconds);
    }
  }
  // Still kNever here means that neither a pause nor a deliverable event bounds the wait, so it
  // could not end and one of the throws below follows at once.
  const bool forever = blocked == kNever;
  // The minimum step keeps the clock moving under non-blocking polls, so a program that loops
  // until some time is reached gets there.
  if (!forever) clock += std::max(blocked, kPollSeconds);
  if (ready) ++idlePolls_;
  // With the script empty and all input read, the program gets 1000 idle polls to finish by
  // itself. The other branch counts every poll with something still undelivered or unread, those
  // during a pause included.
  if (script_.empty() && ready) {
    if (forever || idlePolls_ > kExhaustedPolls) {
      throw ScriptExhausted("the script ran out while the program waits for input in " +
                            waitSite() + "\nScreen:\n" + screenDump());
    }
  } else if (forever || ++stuckPolls_ > kStuckPolls) {
    throw ScriptExhausted("the program stopped taking input from the script in " + waitSite() +
                          " (unread keys or pointer reports are left)\nScreen:\n" + screenDump());
  }
}

double ScriptedBackend::monotonicSeconds() {
  clock += secondsPerClockRead;
  return clock;
}

void ScriptedBackend::sleepSeconds(double seconds) {
  // Taken before the clock moves, so the snapshot carries the time at which the sleep began.
  keepScreen(ScreenSnapshot::Reason::Sleep, seconds);
  if (seconds > 0) clock += seconds;
}

void ScriptedBackend::keepScreen(ScreenSnapshot::Reason reason, double seconds) {
  if (!keepScreens) return;
  ScreenSnapshot shot = snapshotOfConsole();
  shot.reason = reason;
  shot.seconds = seconds;
  screens.push_back(std::move(shot));
}

ScreenSnapshot ScriptedBackend::snapshotOfConsole() const {
  const ConsoleState& c = console();
  ScreenSnapshot shot;
  shot.clock = clock;
  shot.cells = readCells(0, kCellStoreBytes);
  shot.cursorRow = c.cursorRow;
  shot.cursorColumn = c.cursorColumn;
  shot.cursorVisible = c.cursorVisible;
  shot.cursorFirstLine = c.cursorFirstLine;
  shot.cursorLastLine = c.cursorLastLine;
  return shot;
}

double ScriptedBackend::secondsSinceMidnight() {
  const double t = startTimeOfDay + clock;
  // Wraps at midnight: a start of 43200 s plus a clock of 50000 s is 93200 s, which gives 6800 s.
  return t - 86400.0 * static_cast<double>(static_cast<long>(t / 86400.0));
}

void ScriptedBackend::ringBell() {
  ++bells;
}

void ScriptedBackend::startTone(int hertz, double seconds) {
  // Only recorded: the clock does not move for the tone's length.
  tones.push_back({hertz, seconds});
}

bool ScriptedBackend::hasMouse() {
  return mouse;
}

// Starts no process. Each call adds one entry to each of the three records, so the same index in
// them means the same child; the screen is kept even when keepScreens is off.
int ScriptedBackend::runChild(const std::vector<std::string>& argv) {
  childrenRun.push_back(argv);
  childScreens.push_back(snapshotOfConsole());
  // With a null buffer getcwd allocates the result, which is freed below; a failed call is
  // recorded as "".
  char* directory = getcwd(nullptr, 0);
  childDirectories.emplace_back(directory != nullptr ? directory : "");
  std::free(directory);
  return childExitStatus;
}

bool ScriptedBackend::startCursor(int& row, int& column) {
  // The question counts itself first, so with Later the first one is refused and the second
  // answered. A refusal still sets row and column to 1.
  ++startQuestions;
  const bool told = startAnswer == StartAnswer::AtOnce ||
                    (startAnswer == StartAnswer::Later && startQuestions > 1);
  row = told ? startRow : 1;
  column = told ? startColumn : 1;
  return told;
}

void ScriptedBackend::echoText(const Bytes& text, int) {
  echoed += text;
}

void ScriptedBackend::echoNewLine() {
  echoed += '\n';
}

void ScriptedBackend::enterFullScreen() {
  fullScreen = true;
}

}  // namespace swaptex
