#include "platform/terminal/terminal_backend.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/host_text.h"
#include "platform/signals.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_render.h"
#include "platform/terminal/terminal_session.h"

namespace swaptex {

namespace {

constexpr int kInputFd = 0;
constexpr int kOutputFd = 1;
constexpr std::size_t kReadChunk = 4096;
// Where the cursor stands (DSR 6), then what the terminal is (DA1): every
// terminal answers the second, and answers in order, so its answer coming
// first says the cursor's never will.
constexpr std::string_view kStartQuestions = "\x1b[6n\x1b[c";
// Ctrl+L: redraws the whole screen rather than reaching the program.
constexpr std::string_view kRedrawKey = "\x0c";

void writeOut(const std::string& bytes) {
  writeAll(kOutputFd, bytes.data(), bytes.size());
}

// poll's timeout: -1 waits for as long as it takes.
int millisecondsOf(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds == kNever) return -1;
  return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 1e9));
}

// Waits for input: 1 when some is there, 0 after the timeout, -1 when a
// signal (a resize) cut the wait short.
int waitForInput(int milliseconds) {
  struct pollfd request = {kInputFd, POLLIN, 0};
  const int ready = poll(&request, 1, milliseconds);
  if (ready < 0) return -1;
  return ready > 0 ? 1 : 0;
}

bool isLinuxConsole(const char* term) {
  return term != nullptr && std::strcmp(term, "linux") == 0;
}

class TerminalBackend : public Backend {
 public:
  TerminalBackend(const TerminalTraits& traits, bool mouse, bool virtualConsole,
                  bool alternateScreen)
      : traits_(traits),
        mouse_(mouse),
        virtualConsole_(virtualConsole),
        alternateScreen_(alternateScreen) {}
  ~TerminalBackend() override {
    const bool wasFullScreen = fullScreenTaken();
    leaveTerminalSession();
    // Without an alternate screen the program drew over the start-up
    // report, and a child (the shell) wrote over it on the normal screen:
    // it is written again on a cleared screen, the prompt under it.
    if ((!alternateScreen_ || childRan_) && wasFullScreen && !startupEcho_.empty()) {
      writeOut("\x1b[0m\x1b[H\x1b[2J" + startupEcho_);
    }
  }

  void present(const ConsoleState& screen) override {
    if (!fullScreenTaken()) {
      // The start-up text shows itself; anything else needs the screen.
      if (screen.echoToDevice) return;
      enterFullScreen();
    }
    if (takeTerminalResized()) {
      int rows = 0;
      int columns = 0;
      if (terminalSize(rows, columns)) {
        rows_ = rows;
        columns_ = columns;
      }
      invalidateRender(sent_);
      noticeShown_ = false;
    }
    if (takeTerminalReclaimed()) {
      invalidateRender(sent_);
      noticeShown_ = false;
    }
    if (rows_ < kScreenRows || columns_ < kScreenColumns) {
      if (!noticeShown_) writeOut(renderSizeNotice(sent_, rows_, columns_));
      noticeShown_ = true;
      return;
    }
    noticeShown_ = false;
    traits_.rowOffset = centredOffset(rows_, kScreenRows);
    traits_.columnOffset = centredOffset(columns_, kScreenColumns);
    const PointerDraw pointer = {pointerKnown_, pointer_.row, pointer_.column};
    const std::string frame = renderFrame(sent_, screen, pointer, traits_);
    if (!frame.empty()) writeOut(frame);
  }

  void pollInput(double maxBlockSeconds, InputState& input) override {
    std::vector<DecodedInput> events;
    if (!decoderHasPending(decoder_)) {
      const int ready = waitForInput(millisecondsOf(maxBlockSeconds));
      if (ready <= 0) return;
      if (!readInto(events)) return;
    }
    // A lone ESC (or a sequence cut short) waits a moment for the rest.
    while (decoderHasPending(decoder_)) {
      const int ready = waitForInput(millisecondsOf(kEscapeTimeoutSeconds));
      if (ready < 0) break;
      if (ready == 0) {
        decodeTerminalInput(decoder_, "", true, events);
      } else if (!readInto(events)) {
        break;
      }
    }
    // Ctrl+L is the user's way to repair a screen something else wrote on;
    // it works behind the size notice too.
    const auto isRedraw = [](const DecodedInput& event) {
      return event.kind == DecodedInput::Kind::Key && event.key == kRedrawKey;
    };
    if (std::any_of(events.begin(), events.end(), isRedraw)) {
      invalidateRender(sent_);
      noticeShown_ = false;
      present(console());
    }
    // The start-up answer counts behind the size notice too.
    for (const DecodedInput& event : events) {
      if (event.kind != DecodedInput::Kind::CursorReport) continue;
      startRow_ = std::clamp(event.row, 1, kScreenRows);
      startColumn_ = std::clamp(event.column, 1, kScreenColumns);
      startKnown_ = true;
    }
    // Behind the size notice there is nothing to act on: what was typed,
    // pasted or clicked there is read and dropped.
    if (events.empty() || tooSmallNow()) return;
    const double now = monotonicSeconds();
    for (DecodedInput& event : events) {
      switch (event.kind) {
        case DecodedInput::Kind::Pointer:
          if (!onScreen(event.mouse, input.pointer.latest)) break;
          feedPointerReport(input.pointer, event.mouse, now);
          pointer_ = event.mouse;
          pointerKnown_ = true;
          break;
        case DecodedInput::Kind::Key:
          if (isRedraw(event)) break;
          input.keys.push_back({std::move(event.key), false});
          break;
        case DecodedInput::Kind::Paste:
          input.keys.push_back({std::move(event.pasted), true});
          break;
        case DecodedInput::Kind::CursorReport:
          break;  // taken above
      }
    }
  }

  double monotonicSeconds() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  }

  void sleepSeconds(double seconds) override {
    if (!(seconds > 0)) return;
    struct timespec left;
    left.tv_sec = static_cast<time_t>(seconds);
    left.tv_nsec =
        std::min(static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9), 999999999L);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  double secondsSinceMidnight() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
           static_cast<double>(now.tv_nsec) * 1e-9;
  }

  void ringBell() override { writeOut("\a"); }

  bool soundsTones() override { return virtualConsole_; }

  void startTone(int hertz, double seconds) override {
    if (!virtualConsole_) return;  // elsewhere the tone is silent
    const long milliseconds = std::lround(seconds * 1000.0);
    unsigned long argument = 0;  // 0 stops the speaker
    if (hertz > 0 && milliseconds > 0) {
      const unsigned long count = std::clamp(1193180L / hertz, 1L, 0xFFFFL);
      argument = (static_cast<unsigned long>(std::min(milliseconds, 0xFFFFL)) << 16) | count;
    }
    ioctl(kOutputFd, KDMKTONE, argument);
  }

  bool hasMouse() override { return mouse_; }

  // Nothing waits for the answer, which may never come: the first frame
  // goes out at once, and the answer is taken with the input whenever it
  // arrives.
  bool startCursor(int& row, int& column) override {
    if (!startAsked_ && !fullScreenTaken()) {
      startAsked_ = true;
      writeOut(std::string(kStartQuestions));
      decoder_.cursorReportDue = true;
    }
    row = startKnown_ ? startRow_ : 1;
    column = startKnown_ ? startColumn_ : 1;
    return startKnown_;
  }

  void echoText(const Bytes& text, int attribute) override {
    if (fullScreenTaken() || text.empty()) return;
    std::string out = attributeSgr(attribute, traits_);
    bool inLineDrawing = false;
    for (const char byte : text) {
      bool lineDrawing = false;
      const std::string glyph = cellGlyph(static_cast<unsigned char>(byte), traits_, lineDrawing);
      if (lineDrawing != inLineDrawing) {
        out += lineDrawing ? traits_.enterLineDrawing : traits_.exitLineDrawing;
        inLineDrawing = lineDrawing;
      }
      out += glyph;
    }
    if (inLineDrawing) out += traits_.exitLineDrawing;
    writeOut(out);
    startupEcho_ += out;
  }

  // Colours off first, so a scroll does not fill the new line with them.
  void echoNewLine() override {
    if (fullScreenTaken()) return;
    writeOut("\x1b[0m\r\n");
    startupEcho_ += "\x1b[0m\r\n";
  }

  void enterFullScreen() override {
    if (fullScreenTaken()) return;
    takeFullScreen();
    invalidateRender(sent_);
  }

  int runChild(const std::vector<std::string>& argv) override {
    if (argv.empty()) return -1;
    releaseTerminal();
    childRan_ = true;
    // The shell cleared the console before handing it over; the terminal's
    // own screen, where the child writes, is cleared the same way.
    const ConsoleState& screen = console();
    writeOut(attributeSgr((screen.background << 4) | screen.foreground, traits_) + "\x1b[H\x1b[2J");
    const int status = runAndWait(argv);
    reclaimTerminal();
    // Whatever the child read may have ended a sequence or paste we were
    // reading.
    dropPartialInput(decoder_);
    return status;
  }

 private:
  // Whether the size notice is what the user sees, by the terminal's size
  // now: input can come before the frame of a resize is drawn.
  bool tooSmallNow() const {
    if (!fullScreenTaken()) return false;
    int rows = rows_;
    int columns = columns_;
    terminalSize(rows, columns);
    return rows < kScreenRows || columns < kScreenColumns;
  }

  // Turns a report in terminal cells into screen cells, by the place of the
  // screen last drawn (what the user aimed at). False for a report off the
  // screen, which is dropped, except one that only releases buttons: that
  // one is moved to the nearest screen cell, so no button stays held.
  bool onScreen(MouseReport& report, const MouseReport& latest) const {
    report.row -= traits_.rowOffset;
    report.column -= traits_.columnOffset;
    const bool inside = report.row >= 1 && report.row <= kScreenRows && report.column >= 1 &&
                        report.column <= kScreenColumns;
    if (inside) return true;
    const bool onlyReleases =
        report.buttons != latest.buttons && (report.buttons & ~latest.buttons) == 0;
    if (!onlyReleases) return false;
    report.row = std::clamp(report.row, 1, kScreenRows);
    report.column = std::clamp(report.column, 1, kScreenColumns);
    return true;
  }

  // Reads what is there and decodes it; false at end of input or an error.
  bool readInto(std::vector<DecodedInput>& events) {
    char buffer[kReadChunk];
    const ssize_t got = read(kInputFd, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
      terminalGone();
      return false;
    }
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    if (traits_.utf8) {
      decodeTerminalInput(decoder_, bytes, false, events);
    } else {
      decodeTerminalInput(decoder_, fromLocale(bytes), false, events);
    }
    return true;
  }

  // What the terminal sends in the locale's encoding, as UTF-8 (which the
  // decoder reads); a byte the encoding does not have is dropped.
  static std::string fromLocale(std::string_view bytes) {
    std::string utf8(bytes);
    localeTextToUtf8(bytes, utf8, true);
    return utf8;
  }

  // The terminal hung up: nothing more can be read or shown.
  void terminalGone() {
    if (pendingTerminationSignal() == 0) raise(SIGHUP);
    // While the signal is deferred, keep the caller's loops from spinning.
    sleepSeconds(0.05);
  }

  // An interactive shell makes itself the terminal's foreground and gives
  // the terminal back when it exits; one that was killed leaves its dead
  // group in front, and taking the terminal back would stop the program.
  static void takeForegroundBack(pid_t foreground) {
    if (foreground != getpgrp() || tcgetpgrp(kInputFd) == foreground) return;
    sigset_t ttou;
    sigset_t old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(kInputFd, foreground);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }

  static int runAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
      arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;

    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction oldInterrupt;
    struct sigaction oldQuit;
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    const pid_t foreground = tcgetpgrp(kInputFd);
    const pid_t child = fork();
    if (child == 0) {
      signal(SIGINT, SIG_DFL);
      signal(SIGQUIT, SIG_DFL);
      execvp(arguments[0], arguments.data());
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    close(report[1]);
    int status = -1;
    if (child > 0) {
      int error = 0;
      ssize_t got = 0;
      while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
      }
      int waitStatus = 0;
      pid_t waited = 0;
      while ((waited = waitpid(child, &waitStatus, 0)) < 0 && errno == EINTR) {
      }
      takeForegroundBack(foreground);
      if (got > 0 || waited < 0) {
        status = -1;
      } else if (WIFEXITED(waitStatus)) {
        status = WEXITSTATUS(waitStatus);
      } else if (WIFSIGNALED(waitStatus)) {
        status = 128 + WTERMSIG(waitStatus);
      }
    }
    close(report[0]);
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return status;
  }

  TerminalTraits traits_;
  // The terminal reports the mouse.
  bool mouse_ = true;
  bool virtualConsole_ = false;
  TerminalInputDecoder decoder_;
  RenderState sent_;
  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  bool noticeShown_ = false;
  MouseReport pointer_;
  bool pointerKnown_ = false;
  // Whether the terminal has an alternate screen, and what the start-up
  // report wrote, for a terminal without one.
  bool alternateScreen_ = true;
  std::string startupEcho_;
  // A child program has written on the normal screen.
  bool childRan_ = false;
  // Where the terminal's cursor stood at the start, once it said; the
  // question is asked once, before the full screen.
  bool startAsked_ = false;
  bool startKnown_ = false;
  int startRow_ = 1;
  int startColumn_ = 1;
};

}  // namespace

std::unique_ptr<Backend> openTerminalBackend(std::string& whyNot) {
  if (!isatty(kInputFd)) {
    whyNot = "standard input is not a terminal";
    return nullptr;
  }
  if (!isatty(kOutputFd)) {
    whyNot = "standard output is not a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  const TerminalCaps caps = terminalCapsOf(term);
  if (!caps.cursorAddressing) {
    const std::string which = term == nullptr ? "TERM is not set, so this terminal"
                              : *term == '\0' ? "TERM is empty, so this terminal"
                                              : "this terminal (TERM=" + visibleText(term) + ")";
    whyNot = which + " cannot place the cursor, which the full-screen program needs";
    return nullptr;
  }
  TerminalTraits traits;
  traits.linuxConsole = isLinuxConsole(term);
  traits.eightColours = caps.colours < 16;
  // Glyphs go out in the locale's encoding: UTF-8, or the charset's own
  // bytes where it has the glyph, line drawing and ASCII.
  setlocale(LC_CTYPE, "");
  traits.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (!traits.utf8) traits.glyphBytes = glyphBytesIn(nl_langinfo(CODESET));
  traits.lineDrawingPairs = caps.lineDrawingPairs;
  traits.enterLineDrawing = caps.enterLineDrawing;
  traits.exitLineDrawing = caps.exitLineDrawing;
  traits.enableLineDrawing = caps.enableLineDrawing;
  // As everywhere: set and not empty.
  const char* noColour = std::getenv("NO_COLOR");
  traits.noColour = noColour != nullptr && *noColour != '\0';
  char keyboardType = 0;
  const bool virtualConsole = ioctl(kOutputFd, KDGKBTYPE, &keyboardType) == 0;

  SessionOptions options;
  options.inputFd = kInputFd;
  options.outputFd = kOutputFd;
  options.mouse = caps.mouse;
  options.linuxConsole = traits.linuxConsole;
  options.alternateScreen = caps.alternateScreen;
  if (!enterTerminalSession(options, whyNot)) return nullptr;
  return std::make_unique<TerminalBackend>(traits, caps.mouse, virtualConsole,
                                           caps.alternateScreen);
}

}  // namespace swaptex
