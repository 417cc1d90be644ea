// Recognition of the touch gestures LongTap and DoubleTap from raw touch events, free of the
// platform and of threads. The owner feeds it touch down/move/up with positions in logical
// pixels and times in milliseconds of a monotonic clock, and asks NextDeadline() for the moment
// it needs to be woken; when that moment comes it calls OnTimer(now). While no touch is held
// there is no deadline, so an idle program is never woken on the recognizer's behalf.
//
//  - LongTap: a touch held within TapSlop of where it went down for LongTapMs. Begin is
//    reported when that time is reached (at the touch's position then), Update for every move
//    after that (any distance), End on release. A held touch that moves beyond TapSlop before
//    that time is a drag and is no gesture.
//  - DoubleTap: two taps (down and up within TapSlop and in less than LongTapMs each) where the
//    second goes down at most DoubleTapMs after the first went up and at most DoubleTapSlop
//    away from it. It is reported once, when the second tap goes up, with phase End and the
//    second tap's position. A third tap starts a new pair.
//
// One touch is tracked at a time. A down while a touch is held (its up was lost) first cancels
// the held touch. A late wake-up is not lost: every event first catches up with a deadline that
// has passed, so a touch released after LongTapMs without a timer call still reports Begin and
// End.
#pragma once

#include "platform/Platform.h"
#include "rtl/Types.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tvx {

struct GestureEvent {
  platform::GestureKind Kind;
  platform::GesturePhase Phase;
  TPointF Pos;
};

struct GestureSettings {
  bool LongTap = true; // the gestures that are recognised
  bool DoubleTap = true;
  uint64_t LongTapMs = 500;   // hold time of a long tap; also the longest a tap may last
  uint64_t DoubleTapMs = 300; // longest gap between the first tap's up and the second's down
  float TapSlop = 10;         // how far a held touch may wander and still be a tap / long tap
  float DoubleTapSlop = 20;   // greatest distance between the two taps of a double tap
};

class GestureRecognizer {
public:
  using Events = std::vector<GestureEvent>;

  explicit GestureRecognizer(GestureSettings settings = {}) : settings_(settings) {}

  const GestureSettings& Settings() const { return settings_; }
  // Takes effect from the next touch down.
  void SetSettings(const GestureSettings& settings) { settings_ = settings; }

  Events TouchDown(TPointF pos, uint64_t nowMs);
  Events TouchMove(TPointF pos, uint64_t nowMs);
  Events TouchUp(TPointF pos, uint64_t nowMs);
  // The wake-up the owner scheduled at NextDeadline(); calling it early does nothing.
  Events OnTimer(uint64_t nowMs);
  // The touch was lost (capture lost, window deactivated): a long tap in progress ends, a
  // pending tap is forgotten.
  Events Cancel();

  // The time at which OnTimer must be called; nullopt when no wake-up is needed.
  std::optional<uint64_t> NextDeadline() const;
  bool InLongTap() const { return state_ == State::LongTap; }
  bool IsTouching() const { return state_ != State::Idle; }

private:
  enum class State { Idle, Pressed, Dragging, LongTap };
  struct Tap {
    TPointF Pos;
    uint64_t UpMs;
  };

  void CatchUp(uint64_t nowMs, Events& out);

  GestureSettings settings_;
  State state_ = State::Idle;
  TPointF downPos_;
  TPointF lastPos_;
  uint64_t downMs_ = 0;
  bool secondTap_ = false;     // the held touch may complete a double tap
  std::optional<Tap> lastTap_; // the last completed single tap
};

// Counts the presses of the mouse that make double clicks, for backends that leave it to the
// framework. A press is the second of a double click when it is of the same button as the one
// before, goes down at most `maxMs` after it and at most `maxDistance` away from it; a third
// press starts a new pair, as a double click's follower is a single click again.
class ClickCounter {
public:
  // Returns the press's click count: 1 or 2.
  int Press(platform::MouseButton button, TPointF pos, uint64_t nowMs, uint32_t maxMs,
            float maxDistance);
  // Forgets the last press (the window lost the focus, the pointer left).
  void Reset() { last_.reset(); }

private:
  struct Last {
    platform::MouseButton Button;
    TPointF Pos;
    uint64_t Ms;
  };
  std::optional<Last> last_;
};

} // namespace tvx
