// Replays every input the fuzz targets once failed on (tests/fuzz/regressions/<target>/): each
// must now pass through its target's harness without a crash, a sanitizer report or an abort.
#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRegressions =
    fs::path(__FILE__).parent_path().parent_path() / "fuzz" / "regressions";

void Replay(const char* target, void (*harness)(const uint8_t*, size_t)) {
  const fs::path dir = kRegressions / target;
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is missing";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    harness(data.data(), data.size());
  }
}

TEST(TextFormFuzzRegressionTest, ReaderInputs) {
  Replay("reader", tvx::fuzz::ReaderOne);
}

TEST(TextFormFuzzRegressionTest, TextFormInputs) {
  Replay("textform", tvx::fuzz::TextFormOne);
}

} // namespace
