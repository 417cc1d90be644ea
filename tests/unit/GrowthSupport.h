// Growth of the time some work takes with its size: the same work at n and 4n records in one
// run, best of three of each, with n doubled until it takes at least 50 ms so that the figures
// stand above the timer's and the machine's noise. Linear work takes about 4 times as long at
// 4n, quadratic work about 16 times. The time is the process's processor time, so that other
// programs on a busy machine do not count.
#pragma once

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Timing under a sanitizer says nothing about the work's own growth (and its shadow memory
// makes the large sizes costly): the growth tests skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
#define TVX_SKIP_GROWTH_UNDER_SANITIZER() GTEST_SKIP() << "growth is not measured under a sanitizer"
#else
#define TVX_SKIP_GROWTH_UNDER_SANITIZER() (void)0
#endif

namespace tvx::growth {

struct Growth {
  int N = 0;
  double SecondsN = 0;
  double Seconds4N = 0;
  double Ratio() const { return Seconds4N / SecondsN; }
};

inline double Seconds(const std::function<void(int)>& work, int n) {
  timespec start{}, end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  work(n);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  return double(end.tv_sec - start.tv_sec) + 1e-9 * double(end.tv_nsec - start.tv_nsec);
}

inline double BestOfThree(const std::function<void(int)>& work, int n) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run)
    best = std::min(best, Seconds(work, n));
  return best;
}

// `work(n)` builds nothing itself that should not be timed: prepare the input per size first.
// `minSeconds` is the least time n must take. Keep it small: work whose per-record cost is bound
// by memory (hash tables, many small objects) pays more per record once its data leaves the
// caches and the page tables' caches, and with millions of records that step shows as growth
// that has nothing to do with the work's order (measured here: flat named children read and
// freed, 4n / n about 5 at n = 64,000 and 256,000, 6 to 8 at n = 512,000).
inline Growth Measure(const char* what, int startN, const std::function<void(int)>& work,
                      double minSeconds = 0.05) {
#if defined(__GLIBC__)
  // Keep freed memory in the process at every size. By default the allocator hands large freed
  // regions back to the system above a threshold it adjusts as it goes, so the larger size would
  // pay for fresh pages on every run and the smaller one would not: a step in the allocator's
  // policy, not growth of the work.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20); // the largest it accepts
#endif
  Growth g;
  g.N = startN;
  g.SecondsN = BestOfThree(work, g.N);
  while (g.SecondsN < minSeconds) {
    g.N *= 2;
    g.SecondsN = BestOfThree(work, g.N);
  }
  // The three runs of each size alternate, so that a stretch of load from other programs (which
  // slows even processor time, through the shared caches and memory) falls on both sizes alike
  // rather than on the one measured while it lasted.
  // Each size gets the same three runs: the runs that chose n do not count, or n would have
  // more chances at a quiet moment than 4n.
  g.SecondsN = g.Seconds4N = 1e300;
  for (int run = 0; run < 3; ++run) {
    g.Seconds4N = std::min(g.Seconds4N, Seconds(work, 4 * g.N));
    g.SecondsN = std::min(g.SecondsN, Seconds(work, g.N));
  }
  std::printf("[   INFO   ] %s: n = %d %.1f ms, 4n %.1f ms, ratio %.2f\n", what, g.N,
              g.SecondsN * 1e3, g.Seconds4N * 1e3, g.Ratio());
  return g;
}

} // namespace tvx::growth
