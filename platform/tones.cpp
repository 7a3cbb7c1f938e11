/*
 * Plays tones by blocking: the screen is refreshed first, then the backend starts the tone and the
 * caller sleeps for its length.
 */
#include "platform/tones.h"

#include <cmath>

#include "platform/backend.h"
#include "platform/timing.h"

namespace swaptex {

double toneSeconds(double ticks) {
  // Negated so that NaN gives 0 as well; ticks <= 0 would let it through.
  if (!(ticks > 0)) return 0;
  return std::nearbyint(ticks * 32.0) / 32.0 / kTicksPerSecond;
}

void playTone(int hertz, double ticks) {
  if (!tonesSound()) return;
  const double seconds = toneSeconds(ticks);
  refreshScreen();
  backend().startTone(hertz, seconds);
  backend().sleepSeconds(seconds);
}

void beep() {
  refreshScreen();
  backend().ringBell();
  if (tonesSound()) backend().sleepSeconds(kBeepTicks / kTicksPerSecond);
}

bool tonesSound() {
  return backend().soundsTones();
}

}  // namespace swaptex
