// libFuzzer target: the binary stream reader, the reading of components and style containers.
#include "tests/fuzz/FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvx::fuzz::ReaderOne(data, size);
  return 0;
}
