// A box with two labelled text fields and the Ok and Esc buttons.
#pragma once

#include "platform/keyboard.h"
#include "ui/screen.h"

namespace swaptex {

struct InputDialogOptions {
  Bytes allowed;  // the characters that may be typed (editField's rules)
  int mousePresent = 0;
  int fillChar = 0;  // shown in the fields' empty places
  int top = 1;       // the box's top row; it is centred across
  int buttonAttr = 0;
  int fieldAttr = 0;
  int windowAttr = 0;
  int shadow = kNoShadow;
  FrameStyle frameStyle = kSingleFrame;
};

// key: the caller sets 255; on return 13 (Ok) or 27 (Esc). text1 and text2
// (their lengths are the fields' widths) hold what their fields last
// committed. The screen under the box is as before when it returns.
void inputDialog(const Bytes& label1, const Bytes& label2, Bytes& text1, Bytes& text2, KeyCode& key,
                 const InputDialogOptions& options);

}  // namespace swaptex
