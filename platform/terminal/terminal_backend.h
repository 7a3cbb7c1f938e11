// The backend for real terminals: xterm-compatible emulators, tmux and the
// Linux console.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

namespace swaptex {

// Takes over the terminal on stdin/stdout (raw input, alternate screen,
// mouse reporting, bracketed paste). While the terminal is smaller than
// 80x25 it shows only a notice, and the input read meanwhile is dropped; a
// larger one shows the screen centred on black, and pointer reports off the
// screen are dropped (one that only releases buttons is moved onto its
// edge). Ctrl+L is no key: it redraws the whole terminal. At the end, when
// the normal screen was written on (there is no alternate screen, or a
// child ran), it is cleared and the start-up report written again, the
// cursor under it.
// Returns null and says why when there is no terminal.
std::unique_ptr<Backend> openTerminalBackend(std::string& whyNot);

}  // namespace swaptex
