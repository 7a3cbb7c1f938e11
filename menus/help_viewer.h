// A scrollable window over a plain text file.
#pragma once

#include "ui/screen.h"

namespace swaptex {

// text: in, the file's path; out, the processed text. Nothing is shown when
// there is no such file.
void viewHelpFile(Bytes& text, int mousePresent, int textColour, int top, int left, int bottom,
                  int right, int windowAttr, int shadow, FrameStyle frameStyle);

// The directory part (up to and including the last "\" or ":") and the name.
void splitPath(const Bytes& path, Bytes& directory, Bytes& fileName);

}  // namespace swaptex
