// Queries of the machine that the toolkit offers the program.
#pragma once

#include <string>

#include "platform/console.h"

namespace swaptex {

// 1 while the keyboard's Insert toggle is on, else 0. Every Ins key read
// flips it; it starts off, which the text field takes as insert mode.
int insertToggleOn();

// The DOS path of the program's own file (its resolved executable).
Bytes programPath();
// Makes programPath answer for another host file (tests place the program
// in a fixture directory); an empty path goes back to the real executable.
void setProgramHostPath(const std::string& hostPath);

}  // namespace swaptex
