/*
 * Rounds waits to whole ticks before sleeping through the backend, and draws random numbers from
 * one file-wide state that seeding replaces and each draw advances.
 */
#include "platform/timing.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/backend.h"

namespace swaptex {

namespace {

std::uint64_t randomState = 0x9E3779B97F4A7C15ull;

// The added constant is odd, so the state passes through all 2^64 values before repeating, and any
// seed works, zero included.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

long waitTicks(double seconds) {
  // Written as a negation so that NaN gives 0 too.
  if (!(seconds > 0)) return 0;
  // nearbyint rounds a half to the even neighbour in the default mode.
  return static_cast<long>(std::nearbyint(seconds * kTicksPerSecond));
}

void wait(double seconds) {
  const long ticks = waitTicks(seconds);
  // A wait of 0.02 s is 0.36 ticks, rounds to 0 and skips the refresh as well.
  if (ticks <= 0) return;
  refreshScreen();
  backend().sleepSeconds(static_cast<double>(ticks) / kTicksPerSecond);
}

double timeOfDay() {
  return backend().secondsSinceMidnight();
}

void seedRandom(double seed) {
  randomState = std::bit_cast<std::uint64_t>(seed);
}

double random() {
  // Keeps the top 53 bits, which a double holds exactly, so the largest result is 1 - 2^-53.
  return static_cast<double>(splitMix(randomState) >> 11) * 0x1.0p-53;
}

}  // namespace swaptex
