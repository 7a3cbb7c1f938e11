// Queries of the machine that the toolkit offers the program.
#pragma once

namespace swaptex {

// 1 while the keyboard's Insert toggle is on, else 0. Every Ins key read
// flips it; it starts off, which the text field takes as insert mode.
int insertToggleOn();

}  // namespace swaptex
