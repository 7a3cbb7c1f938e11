// The speaker: the bell of refused keys and the tones of the sweeps.
#pragma once

namespace swaptex {

inline constexpr int kBeepTicks = 8;

// The bell. Where tones sound it returns after 8 ticks; elsewhere the
// bell does not last, and it returns at once, so that a refused key never
// stalls the keyboard for a tone nobody hears.
void beep();
// A tone of that frequency lasting ticks (1/32 tick resolution); tones play
// one after another. Where tones do not sound it does nothing.
void playTone(int hertz, double ticks);
// Whether tones sound here; where they do not, a run of tones (a sweep)
// rings the bell once instead.
bool tonesSound();
// The length in seconds of a tone of that many ticks, after the 1/32 rounding.
double toneSeconds(double ticks);

}  // namespace swaptex
