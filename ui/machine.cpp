#include "ui/machine.h"

#include "platform/keyboard.h"

namespace swaptex {

int insertToggleOn() {
  return (shiftState() & 0x80) != 0 ? 1 : 0;
}

}  // namespace swaptex
