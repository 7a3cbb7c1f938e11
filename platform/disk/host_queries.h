// The machine queries of the start-up report and the command interpreter.
#pragma once

#include <string>

namespace swaptex {

inline constexpr const char* kKernelVersionFile = "/proc/version";

// 3: an 80387 or later; every machine this runs on has one built in.
int coprocessorType();
bool underDesqview();
// True inside Windows' Linux subsystem, whose kernel names itself so
// ("Microsoft" or "WSL") in its version text.
bool underWindows(const std::string& versionFile = kKernelVersionFile);
// The shell named by SHELL, else /bin/sh, run interactively in the DOS
// current directory with the terminal handed over; its exit status, or -1
// when it could not be started.
int runCommandInterpreter();

}  // namespace swaptex
