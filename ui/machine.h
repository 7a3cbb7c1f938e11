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

// The DOS directory of the help files, ending in "\": the program's own
// when help files lie beside it (a build tree), else the directory the
// build installs them in ("" when neither can be reached).
Bytes helpDirectory();
// Makes helpDirectory look in another host directory for installed help
// files (tests); an empty path goes back to the one the build set.
void setInstalledHelpHostDirectory(const std::string& hostPath);

}  // namespace swaptex
