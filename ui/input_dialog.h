// A box with two labelled text fields and the Ok and Esc buttons.
#pragma once

#include "platform/keyboard.h"
#include "ui/screen.h"

namespace swaptex {

// key: the caller sets 255; on return 13 (Ok) or 27 (Esc). text1 and text2
// hold what their fields last committed.
void inputDialog(const Bytes& label1, const Bytes& label2, Bytes& text1, Bytes& text2,
                 const Bytes& allowed, int mousePresent, KeyCode& key, int fillChar, int top,
                 int buttonAttr, int fieldAttr, int windowAttr, int shadow, FrameStyle frameStyle);

}  // namespace swaptex
