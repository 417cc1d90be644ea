// Replays saved fuzz inputs (tests/fuzz/regressions/<target>/) through a target's harness under
// the same time limit the fuzz runs use: an input that once timed out must now finish within it.
// The limit counts the process's processor time (a loaded machine does not make an input slow);
// past it the test process prints the input's name and ends with a failure, as a hang would
// otherwise only end at the test runner's own timeout.
#pragma once

#include "tests/fuzz/FuzzHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace tvx::fuzz::replay {

namespace fs = std::filesystem;

inline const fs::path& RegressionsDir() {
  static const fs::path dir = fs::path(TVX_TESTS_DIR) / "fuzz" / "regressions";
  return dir;
}

// The message written when the limit passes (set before each input; read in the handler).
inline char gOverrunMessage[1024];

inline void OnOverrun(int) {
  ssize_t ignored = write(STDERR_FILENO, gOverrunMessage, std::strlen(gOverrunMessage));
  (void)ignored;
  _exit(3);
}

// Arms a processor-time limit of `ms` milliseconds for what follows; disarmed when it goes.
class TimeLimit {
public:
  TimeLimit(unsigned ms, const std::string& what) {
    std::string m = "fuzz input ran past the " + std::to_string(ms) + " ms limit: " + what + "\n";
    std::strncpy(gOverrunMessage, m.c_str(), sizeof gOverrunMessage - 1);
    struct sigaction action {};
    action.sa_handler = &OnOverrun;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, &previous_);
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    setitimer(ITIMER_PROF, &t, nullptr);
  }
  ~TimeLimit() {
    itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    sigaction(SIGPROF, &previous_, nullptr);
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

private:
  struct sigaction previous_ {};
};

// Every saved input of one target through its harness, each within limitMs.
inline void Replay(const fs::path& dir, void (*harness)(const uint8_t*, size_t),
                   unsigned limitMs = kTimeoutSeconds * 1000) {
  if (!fs::is_directory(dir)) GTEST_FAIL() << dir << " is missing";
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TimeLimit limit(limitMs, entry.path().string());
    harness(data.data(), data.size());
  }
}

} // namespace tvx::fuzz::replay
