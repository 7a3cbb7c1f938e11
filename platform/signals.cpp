/*
 * Ends the process on a termination signal after giving the device back, or records the signal
 * while deferral is on. The handler and the explicit exit share one path: run the release hook,
 * restore the default action, raise the signal. The globals carry the hook and the deferral state
 * between normal code and the handlers.
 */
#include "platform/signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace swaptex {

namespace {

// Everything the handlers touch is set before they can run, so that they
// need nothing but write, sigaction, sigprocmask, raise and the hook.
volatile sig_atomic_t gDeferred = 0;
// Holds only the latest signal; a second one during deferral overwrites the first.
volatile sig_atomic_t gPendingSignal = 0;
void (*volatile gReleaseDevice)() = nullptr;
bool gTerminationHandlersInstalled = false;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Once: every way here ends the process, and a crash inside the hook must
// not run it again.
void releaseDevice() {
  void (*release)() = gReleaseDevice;
  gReleaseDevice = nullptr;
  if (release) release();
}

extern "C" void onTerminationSignal(int signal) {
  if (gDeferred) {
    gPendingSignal = signal;
    return;
  }
  dieBySignal(signal);
}

}  // namespace

void setSignalHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

void catchSignal(int signal, void (*handler)(int), int flags) {
  struct sigaction old;
  // A null new action only queries the current one.
  if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  setSignalHandler(signal, handler, flags);
}

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    // A write may take only part of the bytes; the loop goes on with the remainder.
    const ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void setDeviceReleaseHook(void (*release)()) {
  gReleaseDevice = release;
}

void catchTerminationSignals() {
  if (gTerminationHandlersInstalled) return;
  gTerminationHandlersInstalled = true;
  for (const int signal : kTerminationSignals) {
    // SA_RESTART lets an interrupted read or similar call resume when the handler merely records
    // the signal.
    catchSignal(signal, onTerminationSignal, SA_RESTART);
  }
}

void raiseWithDefaultAction(int signal) {
  setSignalHandler(signal, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // A signal is normally blocked while its own handler runs; without this the raise would stay
  // pending until the handler returned.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void dieBySignal(int signal) {
  releaseDevice();
  raiseWithDefaultAction(signal);
  // Reached only if the raise did not end the process; SIGTERM would then give status 143.
  _exit(128 + signal);
}

void deferTerminationSignals(bool on) {
  // The handlers must be in place first, or the flag would hold nothing off. Switching deferral
  // off does not act on a recorded signal; the caller has to ask for it.
  catchTerminationSignals();
  gDeferred = on ? 1 : 0;
}

int pendingTerminationSignal() {
  return gPendingSignal;
}

void exitForSignal(int signal, const std::string& message) {
  // The device goes back first, so the message is written after its release.
  releaseDevice();
  if (!message.empty()) {
    writeAll(2, message.data(), message.size());
    if (message.back() != '\n') writeAll(2, "\n", 1);
  }
  if (signal <= 0) _exit(1);
  dieBySignal(signal);
}

}  // namespace swaptex
