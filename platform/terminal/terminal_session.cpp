#include "platform/terminal/terminal_session.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

namespace swaptex {

namespace {

// Everything the signal handlers touch lives here, prepared before any
// handler can run, so that they need nothing but write, tcsetattr,
// sigaction, sigprocmask and raise. Termination signals are caught in
// platform/signals.cpp, which gives the terminal back through
// releaseForSignal.

constexpr int kMaxSteps = 12;
constexpr std::size_t kMaxStepBytes = 64;

struct ModeStep {
  bool termios = false;  // else escape bytes
  char apply[kMaxStepBytes] = {};
  std::size_t applyLength = 0;
  char undo[kMaxStepBytes] = {};
  std::size_t undoLength = 0;
};

ModeStep gSteps[kMaxSteps];
volatile sig_atomic_t gStepCount = 0;
// Whether the steps are in effect (not while a child runs or we are stopped).
volatile sig_atomic_t gApplied = 0;
// Set when a stop undid the modes; the continue takes them back.
volatile sig_atomic_t gUndoneByStop = 0;
volatile sig_atomic_t gOpen = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gReclaimed = 0;
bool gFullScreen = false;
bool gMouse = true;
bool gLinuxConsole = false;

bool gAlternateScreen = true;
bool gAtExitRegistered = false;

int gInputFd = 0;
int gOutputFd = 1;
struct termios gOriginalModes;
struct termios gRawModes;

// SIGQUIT (Ctrl+\ with the signal keys on) would leave the terminal raw too.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

void setModes(const struct termios& modes) {
  while (tcsetattr(gInputFd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

void runStep(const ModeStep& step, bool undo) {
  if (step.termios) {
    setModes(undo ? gOriginalModes : gRawModes);
  } else if (undo) {
    writeAll(gOutputFd, step.undo, step.undoLength);
  } else {
    writeAll(gOutputFd, step.apply, step.applyLength);
  }
}

void undoSteps() {
  const int saved = errno;
  for (int i = gStepCount - 1; i >= 0; --i) runStep(gSteps[i], true);
  gApplied = 0;
  errno = saved;
}

void applySteps() {
  const int saved = errno;
  gApplied = 1;
  for (int i = 0; i < gStepCount; ++i) runStep(gSteps[i], false);
  errno = saved;
}

// The undo goes in before the change is made, so a signal in between finds
// it (undoing a mode not yet set is harmless).
void pushStep(bool termios, const char* apply, const char* undo) {
  if (gStepCount >= kMaxSteps) return;
  ModeStep& step = gSteps[gStepCount];
  step.termios = termios;
  step.applyLength = std::strlen(apply);
  std::memcpy(step.apply, apply, step.applyLength);
  step.undoLength = std::strlen(undo);
  std::memcpy(step.undo, undo, step.undoLength);
  gStepCount = gStepCount + 1;
  runStep(step, false);
}

// Gives the terminal back before the process dies by a signal.
void releaseForSignal() {
  if (gApplied) undoSteps();
}

extern "C" void onCrashSignal(int signal) {
  dieBySignal(signal);
}

extern "C" void onContinue(int) {
  if (gUndoneByStop) {
    gUndoneByStop = 0;
    applySteps();
    gReclaimed = 1;
  }
  gResized = 1;
}

extern "C" void onStop(int) {
  const int saved = errno;
  if (gApplied) {
    undoSteps();
    gUndoneByStop = 1;
  }
  raiseWithDefaultAction(SIGTSTP);
  // Continued: onContinue has taken the terminal back.
  setSignalHandler(SIGTSTP, onStop, SA_RESTART);
  errno = saved;
}

extern "C" void onResize(int) {
  gResized = 1;
}

void leaveAtExit() {
  leaveTerminalSession();
}

}  // namespace

bool enterTerminalSession(const SessionOptions& options, std::string& whyNot) {
  if (gOpen) {
    whyNot = "the terminal is already in use";
    return false;
  }
  gInputFd = options.inputFd;
  gOutputFd = options.outputFd;
  if (tcgetattr(gInputFd, &gOriginalModes) != 0) {
    whyNot = std::string("cannot read the terminal modes: ") + std::strerror(errno);
    return false;
  }
  gRawModes = gOriginalModes;
  gRawModes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
  gRawModes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  gRawModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  gRawModes.c_lflag |= ISIG;  // Ctrl+C and Ctrl+Z stay signals
  gRawModes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  gRawModes.c_cflag |= CS8;
  gRawModes.c_cc[VMIN] = 1;
  gRawModes.c_cc[VTIME] = 0;

  setDeviceReleaseHook(releaseForSignal);
  catchTerminationSignals();
  for (const int signal : kCrashSignals) catchSignal(signal, onCrashSignal, SA_RESETHAND);
  catchSignal(SIGTSTP, onStop, SA_RESTART);
  catchSignal(SIGCONT, onContinue, SA_RESTART);
  // No SA_RESTART: a resize interrupts the wait for input.
  setSignalHandler(SIGWINCH, onResize, 0);
  if (!gAtExitRegistered) {
    gAtExitRegistered = true;
    std::atexit(leaveAtExit);
  }

  gStepCount = 0;
  gApplied = 1;
  gOpen = 1;
  gFullScreen = false;
  gMouse = options.mouse;
  gLinuxConsole = options.linuxConsole;
  gAlternateScreen = options.alternateScreen;
  pushStep(true, "", "");
  // Colours are set by the start-up text and by the frames; this step puts
  // the terminal's own back.
  pushStep(false, "", "\x1b[0m");
  gResized = 1;
  return true;
}

void takeFullScreen() {
  if (!gOpen || gFullScreen) return;
  gFullScreen = true;
  if (gAlternateScreen) {
    pushStep(false, "\x1b[?1049h", "\x1b[?1049l");
  } else {
    pushStep(false, "\x1b[0m\x1b[H\x1b[2J", "");
  }
  pushStep(false, "\x1b[?7l", "\x1b[?7h");
  pushStep(false, "\x1b[?25l", "\x1b[?25h");
  if (gMouse) {
    pushStep(false, "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h",
             "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l");
  }
  // Pastes come bracketed, so that their line breaks and letters are no keys.
  pushStep(false, "\x1b[?2004h", "\x1b[?2004l");
  // The frames set the cursor shape; this step puts the terminal's own back.
  pushStep(false, "", gLinuxConsole ? "\x1b[?0c" : "\x1b[0 q");
  gResized = 1;
}

bool fullScreenTaken() {
  return gOpen && gFullScreen;
}

void leaveTerminalSession() {
  if (!gOpen) return;
  if (gApplied) undoSteps();
  gOpen = 0;
  gStepCount = 0;
}

bool terminalSessionOpen() {
  return gOpen != 0;
}

void releaseTerminal() {
  if (gOpen && gApplied) undoSteps();
}

void reclaimTerminal() {
  if (!gOpen || gApplied) return;
  applySteps();
  gReclaimed = 1;
  gResized = 1;
}

bool takeTerminalResized() {
  if (!gResized) return false;
  gResized = 0;
  return true;
}

bool takeTerminalReclaimed() {
  if (!gReclaimed) return false;
  gReclaimed = 0;
  return true;
}

bool terminalSize(int& rows, int& columns) {
  struct winsize size;
  if (ioctl(gOutputFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return false;
  }
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

}  // namespace swaptex
