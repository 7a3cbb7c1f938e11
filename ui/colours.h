// The 16 text-mode colours and the attributes the program's boxes use, by
// name, so that a call site says what it draws.
#pragma once

namespace swaptex {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;

// background * 16 + foreground.
constexpr int attributeOf(int foreground, int background) {
  return background * 16 + foreground;
}

// Boxes and dialogs: black on light grey.
inline constexpr int kBlackOnGrey = attributeOf(kBlack, kLightGrey);

}  // namespace swaptex
