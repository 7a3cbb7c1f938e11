// The modes a session puts the terminal in, kept as a list of undo steps so
// that every way out (normal exit, termination and crash signals, a stop, a
// child program) gives the terminal back the same way.
#pragma once

#include <string>

namespace swaptex {

struct SessionOptions {
  int inputFd = 0;
  int outputFd = 1;
  bool mouse = true;
  bool linuxConsole = false;
  // Without one (the Linux console) the screen is cleared instead, and the
  // program's last frame stays at exit.
  bool alternateScreen = true;
};

// Puts the terminal in raw mode (keeping Ctrl+C and Ctrl+Z as signals) and
// installs the signal handlers that undo it; the normal screen stays. False
// and a reason when the terminal cannot be set up.
bool enterTerminalSession(const SessionOptions& options, std::string& whyNot);
// Takes the whole screen: the alternate screen, no autowrap, the cursor
// hidden, mouse reporting and bracketed paste on. Once per session; later
// calls do nothing.
void takeFullScreen();
bool fullScreenTaken();
// Undoes the modes and closes the session; harmless when none is open.
void leaveTerminalSession();
bool terminalSessionOpen();

// Gives the terminal back for a while (a child program runs) and takes it
// back afterwards; reclaiming makes the next frame a full redraw.
void releaseTerminal();
void reclaimTerminal();

// True once after the terminal changed size (or may have, after a stop).
bool takeTerminalResized();
// True once after the terminal came back from a stop or a child program:
// the screen must be redrawn in full.
bool takeTerminalReclaimed();
// The terminal's size in characters; false when it cannot be read.
bool terminalSize(int& rows, int& columns);

}  // namespace swaptex
