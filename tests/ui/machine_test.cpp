/*
 * Scripts three Ins presses among other keys and checks that the insert toggle flips as nextKey()
 * reads an Ins, not when the key is queued, so it is still 0 before the first read and ends at 1.
 */
#include "ui/machine.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

KeyCode nextKey() {
  while (!keyWaiting()) {
  }
  return readKeyCode();
}

TEST(InsertToggle, StartsOffAndFlipsOnEveryInsRead) {
  ScriptedBackend& machine = testing::freshMachine();
  machine.key(kKeyIns).type("a").key(kKeyIns).key(kKeyDel).key(kKeyIns);
  EXPECT_EQ(insertToggleOn(), 0);
  EXPECT_EQ(nextKey(), kKeyIns);
  EXPECT_EQ(insertToggleOn(), 1);
  EXPECT_EQ(nextKey(), 'a');
  EXPECT_EQ(insertToggleOn(), 1);
  EXPECT_EQ(nextKey(), kKeyIns);
  EXPECT_EQ(insertToggleOn(), 0);  // two presses leave it as it was
  EXPECT_EQ(nextKey(), kKeyDel);
  EXPECT_EQ(insertToggleOn(), 0);
  EXPECT_EQ(nextKey(), kKeyIns);
  EXPECT_EQ(insertToggleOn(), 1);
}

}  // namespace
}  // namespace swaptex
