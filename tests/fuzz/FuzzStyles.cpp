// libFuzzer target: style containers and what is built from them (multi-resolution bitmaps,
// frame image elements, style book items).
#include "tests/fuzz/FuzzStyleHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::StylesOne(data, size);
  return 0;
}
