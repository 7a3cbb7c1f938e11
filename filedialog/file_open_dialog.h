// The modal dialog in which the user picks the file to work on.
#pragma once

#include "platform/console.h"
#include "ui/screen.h"

namespace swaptex {

// Shows the file-name field, the file list, the directory list and the Open
// and Esc buttons over rows 4 to 21, columns 9 to 71, and returns the chosen
// file as an upper-case DOS path without trailing blanks, or "" when the
// user cancels. The screen under the dialog is restored, the DOS current
// directory is left as it was, and the mouse pointer is left hidden.
void fileOpenDialog(Bytes& fileName, int mousePresent, int windowAttr, int highlightAttr,
                    int buttonAttr, int shadow, FrameStyle frameStyle);

}  // namespace swaptex
