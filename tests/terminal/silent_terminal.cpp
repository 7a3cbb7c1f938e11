// A terminal that answers nothing: runs a program on an 80x25
// pseudo-terminal, never answers what it asks, and measures how long after
// its question of where the cursor stands (ESC [ 6 n) the first full-screen
// frame comes (the marker text in what it writes). Then it ends the program
// with SIGTERM.
// Usage: silent_terminal LIMIT_MS MARKER PROGRAM [ARGUMENT...]. Prints the
// time; exit 0 when the frame came within LIMIT_MS, 1 otherwise.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::string_view kCursorQuestion = "\x1b[6n";
// However slow the machine, a frame comes well within this.
constexpr double kGiveUpSeconds = 20;

double now() {
  struct timespec clock;
  clock_gettime(CLOCK_MONOTONIC, &clock);
  return static_cast<double>(clock.tv_sec) + static_cast<double>(clock.tv_nsec) * 1e-9;
}

// What the program wrote within the seconds left; false once it wrote no
// more (it closed the terminal) or the time ran out.
bool readSome(int master, std::string& written, double until) {
  const double left = until - now();
  if (left <= 0) return false;
  struct pollfd request = {master, POLLIN, 0};
  if (poll(&request, 1, static_cast<int>(left * 1000) + 1) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master, buffer, sizeof buffer);
  if (got <= 0) return false;
  written.append(buffer, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: silent_terminal LIMIT_MS MARKER PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const double limit = std::atof(argv[1]) / 1000.0;
  const std::string marker = argv[2];

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("silent_terminal: no pseudo-terminal");
    return 2;
  }
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  const std::string slave = ptsname(master);

  const pid_t child = fork();
  if (child == 0) {
    // A session of its own, whose terminal the pseudo-terminal becomes.
    setsid();
    const int terminal = open(slave.c_str(), O_RDWR);
    if (terminal < 0) _exit(127);
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    if (terminal > 2) close(terminal);
    close(master);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  if (child < 0) {
    std::perror("silent_terminal: fork");
    return 2;
  }

  std::string written;
  const double giveUp = now() + kGiveUpSeconds;
  double asked = -1;
  double framed = -1;
  while (framed < 0 && readSome(master, written, giveUp)) {
    const std::size_t question = written.find(kCursorQuestion);
    if (question == std::string::npos) continue;
    if (asked < 0) asked = now();
    if (written.find(marker, question) != std::string::npos) framed = now();
  }

  kill(child, SIGTERM);
  // Read on, so that the program's last writes never block it.
  while (readSome(master, written, now() + 5)) {
  }
  int status = 0;
  waitpid(child, &status, 0);

  if (asked < 0) {
    std::printf("FAIL: the program never asked where the cursor stands\n");
    return 1;
  }
  if (framed < 0) {
    std::printf("FAIL: no frame with \"%s\" came\n", marker.c_str());
    return 1;
  }
  const double waited = framed - asked;
  std::printf("the first frame came %.1f ms after the cursor question\n", waited * 1000.0);
  if (waited > limit) {
    std::printf("FAIL: more than %.0f ms: the program waited for an answer\n", limit * 1000.0);
    return 1;
  }
  std::printf("PASS\n");
  return 0;
}
