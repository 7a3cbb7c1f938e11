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

// The attributes the boxes use. Grey is the light grey, white the bright
// white.
inline constexpr int kBlackOnGrey = attributeOf(kBlack, kLightGrey);  // boxes, dialogs, menus
inline constexpr int kWhiteOnRed = attributeOf(kBrightWhite, kRed);   // buttons
inline constexpr int kWhiteOnBlue = attributeOf(kBrightWhite, kBlue);
inline constexpr int kWhiteOnBlack = attributeOf(kBrightWhite, kBlack);
inline constexpr int kYellowOnBlue = attributeOf(kYellow, kBlue);
inline constexpr int kYellowOnBlack = attributeOf(kYellow, kBlack);

}  // namespace swaptex
