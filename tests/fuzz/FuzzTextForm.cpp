// libFuzzer target: the text form of component streams, text -> binary and binary -> text.
#include "tests/fuzz/FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::TextFormOne(data, size);
  return 0;
}
