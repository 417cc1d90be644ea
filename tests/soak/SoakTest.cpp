// Soak test: the real program (real TFORM1, real styles) in-process on the headless backend,
// driven for a long time through its event loop, each event followed by the paint a real loop
// would do. It checks that resident memory stays flat after a warm-up and that the work does
// not slow down as it goes on (the processor time of the first chunks against the last ones).
//
// Three loads, each in chunks:
//   keystrokes     characters, BackSpace, arrows with and without Shift, Home/End, and every 64
//                  keys Ctrl+A + Delete so the text stays a line's length
//   focus changes  the field loses and regains the focus (Tab), and the window is deactivated
//                  and activated again, by turns
//   pastes         1 MB of text pasted over the whole field (Ctrl+A, Ctrl+V) and painted
//
// The counts are set for about a minute on a 2-core machine; TVX_SOAK_SCALE (a float, default
// 1) multiplies every count, for longer runs by hand.
#include "../integration/AppFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tvx::testing {
namespace {

using platform::Key;

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double Scale() {
  const char* s = std::getenv("TVX_SOAK_SCALE");
  double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}

int Scaled(int n) {
  return std::max(1, static_cast<int>(n * Scale()));
}

// The counts. A keystroke with its paint costs about 65 us here and a 1 MB paste about 0.65 s
// (Pango lays the megabyte line out once), so a million keystrokes (65 s) and a thousand pastes
// (11 min) do not fit the minute this test may take: it runs 300,000 keystrokes and 20 pastes,
// and TVX_SOAK_SCALE multiplies them for longer runs by hand.
constexpr int kKeystrokes = 300000;
constexpr int kFocusChanges = 10000;
constexpr int kPastes = 20;

struct ChunkStats {
  std::vector<double> Seconds; // processor time of each chunk
  std::vector<long> RssKiB;    // resident memory after each chunk
};

class SoakTest : public AppFixture {
protected:
  void SetUp() override { Start(); }
  void Key1(Key key, uint32_t shift = 0) {
    hp->PressKey(*window, key, shift);
    Pump();
  }

  void PushWindowEvent(platform::Event::Type type) {
    platform::Event e;
    e.type = type;
    e.window = window;
    hp->PushEvent(e);
    Pump();
  }

  // Runs `chunks` chunks of `perChunk` steps each and records time and memory per chunk.
  ChunkStats Run(int chunks, int perChunk, const std::function<void(int)>& step) {
    ChunkStats s;
    int i = 0;
    for (int c = 0; c < chunks; ++c) {
      double t0 = ThreadCpuSeconds();
      for (int k = 0; k < perChunk; ++k)
        step(i++);
      s.Seconds.push_back(ThreadCpuSeconds() - t0);
      s.RssKiB.push_back(ResidentKiB());
      if (std::getenv("TVX_SOAK_VERBOSE"))
        std::printf("  chunk %2d: %8.3f s, %ld KiB\n", c, s.Seconds.back(), s.RssKiB.back());
    }
    return s;
  }

  // Memory: growth from the end of the warm-up (the first `warm` chunks, which fill the
  // allocator's pools, the font caches and the layout's buffers) to the end, under 1 MB. Time:
  // the fastest of the last three chunks within 1.5 times the fastest of the three chunks after
  // the warm-up. The fastest, not the mean, so that other processes on the machine do not
  // decide the outcome; processor time of this thread, not wall time, for the same reason.
  void Check(const char* what, const ChunkStats& s, int perChunk, size_t warm) {
    const size_t n = s.Seconds.size();
    ASSERT_GE(warm, 1u);
    ASSERT_GE(n, warm + 6);
    long base = s.RssKiB[warm - 1];
    long peak = *std::max_element(s.RssKiB.begin() + warm, s.RssKiB.end());
    long last = s.RssKiB.back();
    double first = std::min({s.Seconds[warm], s.Seconds[warm + 1], s.Seconds[warm + 2]});
    double end = std::min({s.Seconds[n - 3], s.Seconds[n - 2], s.Seconds[n - 1]});
    double total = 0;
    for (double v : s.Seconds)
      total += v;
    std::printf("%-14s %8d steps in %2zu chunks, %6.2f s: %.1f us/step first, %.1f us/step "
                "last (x%.2f); resident %ld KiB after warm-up, %ld at the end, peak %ld\n",
                what, perChunk * static_cast<int>(n), n, total, first / perChunk * 1e6,
                end / perChunk * 1e6, end / first, base, last, peak);
    EXPECT_LT(last - base, 1024) << what << ": resident memory grew by " << last - base
                                 << " KiB after the warm-up";
    EXPECT_LT(end, first * 1.5) << what << ": the last chunks took " << end / first
                                << " times as long as the first";
  }
};

TEST_F(SoakTest, Keystrokes) {
  Key1(Key::Tab);
  ASSERT_TRUE(Form1->Edit1->IsFocused());
  const char* letters = "the quick brown fox jumps over the lazy dog 0123456789";
  const size_t nLetters = std::char_traits<char>::length(letters);
  auto step = [&](int i) {
    int k = i % 64;
    if (k == 63) {
      hp->PressKey(*window, Key::A, platform::ssCtrl);
      Key1(Key::Delete);
      return;
    }
    switch (k % 16) {
    case 5:
      Key1(Key::Backspace);
      break;
    case 9:
      Key1(Key::Left, platform::ssShift);
      break;
    case 10:
      Key1(Key::Right);
      break;
    case 13:
      Key1(Key::Home);
      break;
    case 14:
      Key1(Key::End);
      break;
    default:
      hp->TypeText(*window, std::string(1, letters[i % nLetters]));
      Pump();
      break;
    }
  };
  const int chunks = 16, perChunk = Scaled(kKeystrokes) / chunks;
  Check("keystrokes", Run(chunks, perChunk, step), perChunk, 4);
}

TEST_F(SoakTest, FocusChanges) {
  auto step = [&](int i) {
    switch (i % 4) {
    case 0:
      Key1(Key::Tab); // the field takes the focus
      break;
    case 1:
      PushWindowEvent(platform::Event::Type::Deactivated);
      break;
    case 2:
      PushWindowEvent(platform::Event::Type::Activated);
      break;
    case 3:
      Form1->SetFocused(nullptr); // the focus leaves the field
      Pump();
      break;
    }
  };
  const int chunks = 10, perChunk = Scaled(kFocusChanges) / chunks;
  Check("focus changes", Run(chunks, perChunk, step), perChunk, 3);
}

TEST_F(SoakTest, MegabytePastes) {
  Key1(Key::Tab);
  // 1 MB of printable text with word breaks, different for each paste so nothing can be
  // reused from the previous one.
  std::string mb(1 << 20, 'x');
  for (size_t i = 0; i < mb.size(); ++i)
    mb[i] = i % 7 == 6 ? ' ' : static_cast<char>('a' + i % 26);
  auto step = [&](int i) {
    mb[static_cast<size_t>(i) % mb.size()] = static_cast<char>('A' + i % 26);
    hp->SetClipboard(mb);
    hp->PressKey(*window, Key::A, platform::ssCtrl);
    Key1(Key::V, platform::ssCtrl);
    ASSERT_EQ(Form1->Edit1->Text().size(), mb.size());
  };
  const int chunks = 10, perChunk = Scaled(kPastes) / chunks;
  Check("1 MB pastes", Run(chunks, perChunk, step), perChunk, 4);
}

} // namespace
} // namespace tvx::testing
