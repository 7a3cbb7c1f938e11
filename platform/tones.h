// The speaker: the bell of refused keys and the tones of the sweeps.
#pragma once

namespace swaptex {

inline constexpr int kBeepTicks = 8;

// The bell; returns after 8 ticks.
void beep();
// A tone of that frequency lasting ticks (1/32 tick resolution); tones play
// one after another.
void playTone(int hertz, double ticks);
// The length in seconds of a tone of that many ticks, after the 1/32 rounding.
double toneSeconds(double ticks);

}  // namespace swaptex
