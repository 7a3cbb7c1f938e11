// Timed waits, the time of day and the random generator.
#pragma once

namespace swaptex {

inline constexpr double kTicksPerSecond = 18.2065;

// Whole ticks for a wait: seconds * 18.2065, rounded to the nearest tick
// (a half to the even neighbour).
long waitTicks(double seconds);
// Returns after waitTicks(seconds) ticks; 0 ticks returns at once.
void wait(double seconds);
// Seconds since midnight.
double timeOfDay();
void seedRandom(double seed);
// Uniform in [0, 1).
double random();

}  // namespace swaptex
