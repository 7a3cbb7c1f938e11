#include "tests/support/machine.h"

#include <memory>

namespace swaptex::testing {

ScriptedBackend& freshMachine() {
  auto scripted = std::make_unique<ScriptedBackend>();
  ScriptedBackend& handle = *scripted;
  installBackend(std::move(scripted));
  return handle;
}

std::string rowText(int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) text += static_cast<char>(charAt(row, column));
  return text;
}

std::string screenBytes() {
  return readCells(0, kCellStoreBytes);
}

}  // namespace swaptex::testing
