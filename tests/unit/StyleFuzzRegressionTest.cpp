// The style fuzz target's harness in the unit tests: every saved input it once failed on
// (tests/fuzz/regressions/styles/) and a fixed set of damaged default styles must pass through
// it with nothing worse than the framework's own exceptions.
#include "FuzzReplay.h"
#include "tests/fuzz/FuzzStyleHarness.h"

#include "platform/headless/HeadlessPlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StyleFuzzRegressionTest : public ::testing::Test {
protected:
  void SetUp() override { tvx::platform::headless::ResetHeadlessPlatform(); }
};

TEST_F(StyleFuzzRegressionTest, SavedInputs) {
  tvx::fuzz::replay::Replay(tvx::fuzz::replay::RegressionsDir() / "styles", tvx::fuzz::StylesOne);
}

#ifdef TVX_BUILT_STYLE_DIR
// The default Windows 10 style cut short at many places and with single bytes changed
// throughout: index, bodies and PNG data.
TEST_F(StyleFuzzRegressionTest, DamagedDefaultStyle) {
  const auto good = ReadFile(fs::path(TVX_BUILT_STYLE_DIR) / "WIN10STYLE.bin");
  ASSERT_FALSE(good.empty());
  tvx::fuzz::StylesOne(good.data(), good.size());
  const size_t step = good.size() / 9 + 1;
  for (size_t n = 0; n < good.size(); n += step) {
    SCOPED_TRACE(n);
    tvx::fuzz::StylesOne(good.data(), n);
    auto flipped = good;
    flipped[n] ^= 0xA5;
    tvx::fuzz::StylesOne(flipped.data(), flipped.size());
  }
}
#endif

} // namespace
