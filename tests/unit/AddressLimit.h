// A check run again in a child process whose address space holds what the process already has
// plus a given room: code that allocated a size its input merely announces (or kept a copy too
// many) fails there with std::bad_alloc instead of passing unseen. Linux only, and not under
// AddressSanitizer, whose shadow memory needs more address space than any such limit leaves;
// elsewhere TVX_TEST_RLIMIT stays undefined and the callers skip that part.
#pragma once

#if !defined(__SANITIZE_ADDRESS__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define TVX_TEST_RLIMIT 1

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace tvx_test {

// Limits this process's address space to what it maps now plus `room` bytes.
inline void LimitAddressSpace(size_t room) {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlimit lim{};
  lim.rlim_cur = lim.rlim_max = rlim_t(pages) * 4096 + rlim_t(room);
  setrlimit(RLIMIT_AS, &lim);
}

// Expects `check` to return true in a child process limited to `room` more bytes (exit code 1:
// it returned false; 2: it ran out of memory).
template <class Check> void ExpectWithinAddressRoom(size_t room, Check check) {
  EXPECT_EXIT(
      {
        LimitAddressSpace(room);
        try {
          std::exit(check() ? 0 : 1);
        } catch (const std::bad_alloc&) {
          std::exit(2);
        }
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace tvx_test

#endif
