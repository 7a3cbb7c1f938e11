// The signals that end the program: SIGINT, SIGTERM and SIGHUP are caught
// (unless ignored at start), can be held off while work that must not stop
// half-way finishes its step, and end the process the way the signal would,
// after the device that registered a release hook has been given back.
#pragma once

#include <cstddef>
#include <string>

namespace swaptex {

// While deferred, SIGINT, SIGTERM and SIGHUP are only recorded, so that work
// that must not stop half-way can finish its step first.
void deferTerminationSignals(bool on);
// The recorded signal, 0 when none came.
int pendingTerminationSignal();
// Holds the termination signals off for its lifetime.
struct TerminationSignalsHeld {
  TerminationSignalsHeld() { deferTerminationSignals(true); }
  ~TerminationSignalsHeld() { deferTerminationSignals(false); }
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
};
// Gives the device back, writes message on stderr and ends the process as
// that signal would (with status 1 for a signal of 0 or less).
[[noreturn]] void exitForSignal(int signal, const std::string& message);

// For the device layer. The hook gives the device back before the process
// dies by a signal, once; it runs inside signal handlers, so it must be
// async-signal-safe. Null for none.
void setDeviceReleaseHook(void (*release)());
// Installs the handlers of the termination signals; once is enough.
void catchTerminationSignals();
// Gives the device back and ends the process the way the signal would;
// async-signal-safe, for crash handlers too.
[[noreturn]] void dieBySignal(int signal);

// sigaction without extra mask; catchSignal leaves a signal that was ignored
// when the program started (as under nohup) ignored.
void setSignalHandler(int signal, void (*handler)(int), int flags);
void catchSignal(int signal, void (*handler)(int), int flags);

// Raises the signal with its default action, unblocked; async-signal-safe.
// Returns only for a signal whose default does not end the process.
void raiseWithDefaultAction(int signal);

// Writes all of bytes to fd, going on after an interrupted write and giving
// up on any other failure; async-signal-safe, so handlers can use it.
void writeAll(int fd, const char* bytes, std::size_t length);

}  // namespace swaptex
