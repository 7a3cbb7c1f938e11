// Framed windows with shadows, and saving and restoring the screen under them.
#pragma once

#include "platform/console.h"
#include "ui/colours.h"

namespace swaptex {

// Characters and attributes of a screen rectangle: a three-character header
// with the bytes per row, then each row's bytes followed by a 255.
using SavedRegion = Bytes;
// Any other value draws the frame in spaces.
using FrameStyle = int;
inline constexpr FrameStyle kSingleFrame = 1;
inline constexpr FrameStyle kDoubleFrame = 2;
inline constexpr FrameStyle kDoubleHorizontalFrame = 3;
inline constexpr FrameStyle kDoubleVerticalFrame = 4;

// The shadow argument: a window with a shadow shades the two columns to its
// right and the row below it, and its saved region takes them in.
inline constexpr int kNoShadow = 0;
inline constexpr int kShadow = 1;
inline constexpr int kShadowAttribute = attributeOf(kDarkGrey, kBlack);

void splitAttribute(int attribute, int& foreground, int& background);
void drawWindow(const Bytes& title, int top, int left, int bottom, int right, int attribute,
                int shadow, FrameStyle frameStyle);
SavedRegion saveScreenRegion(int top, int left, int bottom, int right, int shadow);
void restoreScreenRegion(const SavedRegion& region, int top, int left);

}  // namespace swaptex
