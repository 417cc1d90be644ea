// Replays every input the fuzz targets once failed on (tests/fuzz/regressions/<target>/): each
// must now pass through its target's harness without a crash, a sanitizer report or an abort,
// and within the fuzz runs' time limit.
#include "FuzzReplay.h"

#include <gtest/gtest.h>

namespace {

using namespace tvx::fuzz::replay;

TEST(TextFormFuzzRegressionTest, ReaderInputs) {
  Replay(RegressionsDir() / "reader", tvx::fuzz::ReaderOne);
}

TEST(TextFormFuzzRegressionTest, TextFormInputs) {
  Replay(RegressionsDir() / "textform", tvx::fuzz::TextFormOne);
}

// The replay's limit holds: an input whose harness runs past it ends the test with its name.
TEST(TextFormFuzzRegressionTest, AnInputPastTheTimeLimitFails) {
  auto spin = [](const uint8_t*, size_t) {
    volatile unsigned long n = 0;
    for (;;)
      n = n + 1;
  };
  EXPECT_EXIT(Replay(RegressionsDir() / "textform", spin, 200), ::testing::ExitedWithCode(3),
              "fuzz input ran past the 200 ms limit: .*crash-");
}

} // namespace
