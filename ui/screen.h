// Framed windows with shadows, and saving and restoring the screen under them.
#pragma once

#include "platform/console.h"

namespace swaptex {

// Characters and attributes of a screen rectangle: a three-character header
// with the bytes per row, then each row's bytes followed by a 255.
using SavedRegion = Bytes;
// 1 single, 2 double, 3 double horizontal, 4 double vertical; any other
// value draws the frame in spaces.
using FrameStyle = int;

inline constexpr int kShadowAttribute = 8;

void splitAttribute(int attribute, int& foreground, int& background);
void drawWindow(const Bytes& title, int top, int left, int bottom, int right, int attribute,
                int shadow, FrameStyle frameStyle);
SavedRegion saveScreenRegion(int top, int left, int bottom, int right, int shadow);
void restoreScreenRegion(const SavedRegion& region, int top, int left);

}  // namespace swaptex
