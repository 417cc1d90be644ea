/*
 * Drives the gesture recognizer and the click counter with made-up times in milliseconds, so no
 * test sleeps or depends on the machine's speed. Touch steps go through Play, which also fires the
 * recognizer's timer when due, and the resulting events are flattened into one string such as
 * "LB@10,10 LE@10,10" to compare with the expected one. Other tests call the recognizer directly
 * to look at its deadline between steps. A recognizer keeps its state from call to call, so times
 * fed to it must not run backwards.
 */
#include "ui/Gestures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tvx;
using platform::GestureKind;
using platform::GesturePhase;

namespace {

enum class Op { Down, Move, Up, Wait, Cancel };

// One input at time t. The position is ignored for Wait and Cancel, and Cancel does not pass its
// time on either; there t only decides which deadlines are due first.
struct Step {
  Op op;
  float x, y;
  uint64_t t;
};

// The kind is tested before the phase, so a double tap gives "DT" whatever its phase holds; a
// phase other than Begin or Update gives "LE". Coordinates are cut to whole numbers toward zero.
std::string Describe(const GestureEvent& e) {
  const char* name = e.Kind == GestureKind::DoubleTap  ? "DT"
                     : e.Phase == GesturePhase::Begin  ? "LB"
                     : e.Phase == GesturePhase::Update ? "LU"
                                                       : "LE";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s@%d,%d", name, static_cast<int>(e.Pos.X),
                static_cast<int>(e.Pos.Y));
  return buf;
}

// Plays the steps like an event loop would: before a step at time t, the recognizer is woken at
// every deadline it asked for that is due by t. Returns the gestures, space separated.
std::string Play(GestureRecognizer& g, const std::vector<Step>& steps, bool wake = true) {
  std::string log;
  auto take = [&](const GestureRecognizer::Events& events) {
    for (const GestureEvent& e : events) {
      if (!log.empty()) log += ' ';
      log += Describe(e);
    }
  };
  for (const Step& s : steps) {
    if (wake) {
      // The deadline is asked for again after each wake-up, so OnTimer must clear it or move it
      // on, or this loop would not end. A deadline equal to the step's time fires before the step:
      // with a touch down at 0 and up at 500, the long tap begins first and the release then ends
      // it. OnTimer gets the deadline itself, not the step's later time.
      while (auto d = g.NextDeadline()) {
        if (*d > s.t) break;
        take(g.OnTimer(*d));
      }
    }
    TPointF p{s.x, s.y};
    switch (s.op) {
    case Op::Down:
      take(g.TouchDown(p, s.t));
      break;
    case Op::Move:
      take(g.TouchMove(p, s.t));
      break;
    case Op::Up:
      take(g.TouchUp(p, s.t));
      break;
    // Nothing is sent: the step exists for the wake-ups made above, up to its time.
    case Op::Wait:
      break;
    case Op::Cancel:
      take(g.Cancel());
      break;
    }
  }
  return log;
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  const char* gestures;
};

const Op D = Op::Down, M = Op::Move, U = Op::Up, W = Op::Wait, C = Op::Cancel;

// The rows fix the limits from both sides. The gap between taps runs from the first release to the
// second press: 80 to 380 is 300 ms and pairs, 80 to 381 does not. A move of (6, 7) keeps the long
// tap possible and (15, 0) ends that chance. A long tap begins at the last known position, hence
// LB@16,17, and a move to the same point, as at 1650, adds no update.
TEST(GestureTest, SequencesWithAFakeClock) {
  const Scenario scenarios[] = {
      {"released at 499 ms: a tap", {{D, 10, 10, 0}, {W, 0, 0, 499}, {U, 10, 10, 499}}, ""},
      {"held to 500 ms: a long tap", {{D, 10, 10, 0}, {U, 10, 10, 500}}, "LB@10,10 LE@10,10"},
      {"long tap: begin, update while moving, end on release",
       {{D, 10, 10, 1000},
        {W, 0, 0, 1500},
        {M, 30, 10, 1600},
        {M, 30, 10, 1650},
        {M, 60, 12, 1700},
        {U, 60, 12, 1800}},
       "LB@10,10 LU@30,10 LU@60,12 LE@60,12"},
      {"jitter inside the slop still makes a long tap",
       {{D, 10, 10, 0}, {M, 16, 17, 200}, {W, 0, 0, 600}, {U, 16, 17, 700}},
       "LB@16,17 LE@16,17"},
      {"moving beyond the slop first is a drag, no gesture",
       {{D, 10, 10, 0}, {M, 25, 10, 100}, {W, 0, 0, 2000}, {U, 25, 10, 2100}},
       ""},
      {"release position differing from the last move is reported",
       {{D, 10, 10, 0}, {W, 0, 0, 500}, {U, 40, 10, 900}},
       "LB@10,10 LU@40,10 LE@40,10"},
      {"a single short tap is no gesture", {{D, 10, 10, 0}, {U, 10, 10, 100}}, ""},
      {"two quick taps make a double tap",
       {{D, 10, 10, 0}, {U, 10, 10, 80}, {D, 14, 12, 250}, {U, 14, 12, 320}},
       "DT@14,12"},
      {"gap of exactly 300 ms still counts",
       {{D, 10, 10, 0}, {U, 10, 10, 80}, {D, 10, 10, 380}, {U, 10, 10, 420}},
       "DT@10,10"},
      {"second tap too late",
       {{D, 10, 10, 0}, {U, 10, 10, 80}, {D, 10, 10, 381}, {U, 10, 10, 420}},
       ""},
      {"second tap too far away",
       {{D, 10, 10, 0}, {U, 10, 10, 80}, {D, 40, 10, 200}, {U, 40, 10, 260}},
       ""},
      {"second touch that drags is no double tap",
       {{D, 10, 10, 0}, {U, 10, 10, 80}, {D, 10, 10, 200}, {M, 40, 10, 230}, {U, 40, 10, 260}},
       ""},
      {"five taps are two double taps",
       {{D, 10, 10, 0},
        {U, 10, 10, 50},
        {D, 10, 10, 100},
        {U, 10, 10, 150},
        {D, 10, 10, 200},
        {U, 10, 10, 250},
        {D, 10, 10, 300},
        {U, 10, 10, 350},
        {D, 10, 10, 400},
        {U, 10, 10, 450}},
       "DT@10,10 DT@10,10"},
      {"second touch held becomes a long tap instead",
       {{D, 10, 10, 0}, {U, 10, 10, 80}, {D, 10, 10, 200}, {W, 0, 0, 700}, {U, 10, 10, 800}},
       "LB@10,10 LE@10,10"},
      {"a tap right after a long tap does not pair with it",
       {{D, 10, 10, 0}, {W, 0, 0, 600}, {U, 10, 10, 600}, {D, 10, 10, 700}, {U, 10, 10, 750}},
       "LB@10,10 LE@10,10"},
      {"after a drag, the next two taps pair",
       {{D, 10, 10, 0},
        {M, 50, 10, 50},
        {U, 50, 10, 100},
        {D, 50, 10, 150},
        {U, 50, 10, 200},
        {D, 50, 10, 300},
        {U, 50, 10, 350}},
       "DT@50,10"},
      {"cancel ends a long tap and forgets a tap",
       {{D, 10, 10, 0},
        {W, 0, 0, 500},
        {C, 0, 0, 550},
        {U, 10, 10, 600},
        {D, 10, 10, 700},
        {U, 10, 10, 720},
        {C, 0, 0, 730},
        {D, 10, 10, 740},
        {U, 10, 10, 760}},
       "LB@10,10 LE@10,10"},
      {"a down while held (lost up) ends the long tap and starts over",
       {{D, 10, 10, 0}, {W, 0, 0, 500}, {D, 80, 10, 900}, {U, 80, 10, 950}},
       "LB@10,10 LE@10,10"},
      {"stray move and up without a down are ignored",
       {{M, 10, 10, 0}, {U, 10, 10, 10}, {W, 0, 0, 2000}},
       ""},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    GestureRecognizer g;
    EXPECT_EQ(Play(g, s.steps), s.gestures);
    // Whether by release, by cancel or with no press at all, each scenario must leave no touch
    // behind.
    EXPECT_FALSE(g.IsTouching());
  }
}

TEST(GestureTest, DeadlineOnlyWhileATouchMayBecomeALongTap) {
  GestureRecognizer g;
  EXPECT_EQ(g.NextDeadline(), std::nullopt);
  g.TouchDown({5, 5}, 1000);
  EXPECT_EQ(g.NextDeadline(), 1500u);
  // An early wake-up changes nothing.
  EXPECT_TRUE(g.OnTimer(1499).empty());
  EXPECT_EQ(g.NextDeadline(), 1500u);
  g.TouchUp({5, 5}, 1100);
  // Waiting for a second tap needs no wake-up: its time is checked when it comes.
  EXPECT_EQ(g.NextDeadline(), std::nullopt);
  // This press comes 100 ms after a tap and could complete a double tap, yet it gets its own
  // long-tap deadline, 1200 + 500.
  g.TouchDown({5, 5}, 1200);
  EXPECT_EQ(g.NextDeadline(), 1700u);
  ASSERT_EQ(g.OnTimer(1700).size(), 1u);
  EXPECT_TRUE(g.InLongTap());
  EXPECT_EQ(g.NextDeadline(), std::nullopt);
  g.TouchUp({5, 5}, 1800);
  g.TouchDown({5, 5}, 2000);
  // A move of 45 is beyond the slop, so the touch is a drag and its deadline of 2500 is dropped.
  g.TouchMove({50, 5}, 2100);
  EXPECT_EQ(g.NextDeadline(), std::nullopt);
}

// Without wake-ups, the move at 900 has to notice that 500 ms have passed. The long tap begins at
// the old position, 10,10, and only then is the move reported as an update to 12,10.
TEST(GestureTest, LateWakeUpStillRecognisesTheLongTap) {
  GestureRecognizer g;
  EXPECT_EQ(Play(g, {{D, 10, 10, 0}, {M, 12, 10, 900}, {U, 12, 10, 1000}}, /*wake=*/false),
            "LB@10,10 LU@12,10 LE@12,10");
}

TEST(GestureTest, DisabledGesturesAreNotRecognised) {
  GestureSettings noLong;
  noLong.LongTap = false;
  GestureRecognizer g(noLong);
  g.TouchDown({10, 10}, 0);
  EXPECT_EQ(g.NextDeadline(), std::nullopt);
  // A press held long is no tap, so it does not pair with the next one.
  EXPECT_EQ(Play(g, {{U, 10, 10, 800}, {D, 10, 10, 900}, {U, 10, 10, 950}}), "");
  // The tap released at 950 was left waiting by the previous Play call, so this press 50 ms later
  // pairs with it. The log starts empty in each call, the recognizer does not.
  EXPECT_EQ(Play(g, {{D, 10, 10, 1000}, {U, 10, 10, 1050}}), "DT@10,10");

  GestureSettings noDouble;
  noDouble.DoubleTap = false;
  GestureRecognizer h(noDouble);
  // The quick taps give nothing, and the third press, held from 200, still reaches its deadline at
  // 700.
  EXPECT_EQ(Play(h, {{D, 10, 10, 0},
                     {U, 10, 10, 50},
                     {D, 10, 10, 100},
                     {U, 10, 10, 150},
                     {D, 10, 10, 200},
                     {W, 0, 0, 700},
                     {U, 10, 10, 750}}),
            "LB@10,10 LE@10,10");
}

} // namespace

namespace {

// Each press lists the click count expected back. Both limits are tested near their edge: 400 ms
// counts and 401 does not, an offset of (2, 3) counts and (6, 0) does not. A completed pair is not
// extended, so four quick presses give 1, 2, 1, 2. A press that came too late is itself the first
// of a new pair, as 900 and 1000 show.
TEST(ClickCounterTest, APressIsTheSecondOfADoubleClickWithinTheTimeAndDistance) {
  using platform::MouseButton;
  struct Press {
    MouseButton button;
    float x, y;
    uint64_t t;
    int clicks;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
  };
  constexpr auto L = MouseButton::Left;
  constexpr auto R = MouseButton::Right;
  // The desktop's settings for every case: 400 ms, 5 pixels.
  const Case cases[] = {
      {"two quick presses", {{L, 10, 10, 0, 1}, {L, 12, 13, 400, 2}}},
      {"too slow", {{L, 10, 10, 0, 1}, {L, 10, 10, 401, 1}}},
      {"too far", {{L, 10, 10, 0, 1}, {L, 16, 10, 100, 1}}},
      {"another button", {{L, 10, 10, 0, 1}, {R, 10, 10, 100, 1}}},
      {"a third press starts a new pair",
       {{L, 10, 10, 0, 1}, {L, 10, 10, 100, 2}, {L, 10, 10, 200, 1}, {L, 10, 10, 300, 2}}},
      {"a slow press starts the series anew",
       {{L, 10, 10, 0, 1}, {L, 10, 10, 900, 1}, {L, 10, 10, 1000, 2}}},
      {"a clock that went back", {{L, 10, 10, 500, 1}, {L, 10, 10, 100, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new counter for each case, since it remembers the previous press.
    ClickCounter counter;
    for (const Press& p : c.presses)
      EXPECT_EQ(counter.Press(p.button, {p.x, p.y}, p.t, 400, 5), p.clicks) << p.t;
  }
}

} // namespace
