#include "platform/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace swaptex {
namespace {

// Stands in for the terminal session: says on stderr when it was called.
void sayReleased() {
  (void)!write(2, "released\n", 9);
}

class SignalsDeathTest : public ::testing::Test {
 protected:
  // A fresh process for each case: the handlers and the recorded signal are
  // the process's own.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SignalsDeathTest, ExitForSignalGivesTheDeviceBackOnceBeforeItsMessage) {
  EXPECT_EXIT(
      {
        setDeviceReleaseHook(sayReleased);
        exitForSignal(SIGTERM, "stopped");
      },
      ::testing::KilledBySignal(SIGTERM), "^released\nstopped\n$");
  EXPECT_EXIT(
      {
        setDeviceReleaseHook(sayReleased);
        exitForSignal(0, "stopped\n");
      },
      ::testing::ExitedWithCode(1), "^released\nstopped\n$");
}

TEST_F(SignalsDeathTest, ADeferredSignalIsOnlyRecordedAndAnotherActsAtOnceAfterwards) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          setDeviceReleaseHook(sayReleased);
          deferTerminationSignals(true);
          raise(signal);
          if (pendingTerminationSignal() != signal) _exit(3);
          (void)!write(2, "held\n", 5);
          deferTerminationSignals(false);
          raise(signal);
          _exit(4);
        },
        ::testing::KilledBySignal(signal), "^held\nreleased\n$");
  }
}

// As under nohup: a hang-up the program was started deaf to stays so.
TEST_F(SignalsDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        setDeviceReleaseHook(sayReleased);
        catchTerminationSignals();
        raise(SIGHUP);
        _exit(pendingTerminationSignal() == 0 ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^$");
}

}  // namespace
}  // namespace swaptex
