// A centred question answered with YES or NO.
#pragma once

#include "ui/screen.h"

namespace swaptex {

// 1 for yes, 0 for no (also Esc and the close box).
int yesNoBox(const Bytes& prompt, int mousePresent, int top, int buttonAttr, int windowAttr,
             int shadow, FrameStyle frameStyle);
// The same; refused tells an answer of Esc or the close box from a NO.
int yesNoBox(const Bytes& prompt, int mousePresent, int top, int buttonAttr, int windowAttr,
             int shadow, FrameStyle frameStyle, bool& refused);

}  // namespace swaptex
