/*
 * Turns raw touches into long-tap and double-tap events, and counts mouse clicks separately. A
 * touch starts out pressed, then becomes a drag or a long tap, or ends as a tap that may pair with
 * the next one. Moves, releases and timer calls first go through CatchUp, so an overdue long tap
 * begins before the new input is judged.
 */
#include "ui/Gestures.h"

#include <cmath>

namespace tvx {

namespace {

using platform::GestureKind;
using platform::GesturePhase;

// Compares squares, which needs no root; the edge counts as within: with slop 10, an offset of (6,
// 8) gives 100 <= 100.
bool Within(TPointF a, TPointF b, float slop) {
  float dx = a.X - b.X, dy = a.Y - b.Y;
  return dx * dx + dy * dy <= slop * slop;
}

} // namespace

// Must run before the caller overwrites lastPos_, since Begin carries the position held until
// then. Leaving Pressed removes the deadline, so Begin is reported once per touch.
void GestureRecognizer::CatchUp(uint64_t nowMs, Events& out) {
  std::optional<uint64_t> deadline = NextDeadline();
  if (!deadline || nowMs < *deadline) return;
  state_ = State::LongTap;
  secondTap_ = false;
  lastTap_.reset();
  out.push_back({GestureKind::LongTap, GesturePhase::Begin, lastPos_});
}

GestureRecognizer::Events GestureRecognizer::TouchDown(TPointF pos, uint64_t nowMs) {
  Events out;
  if (state_ != State::Idle) out = Cancel();
  state_ = State::Pressed;
  downPos_ = lastPos_ = pos;
  downMs_ = nowMs;
  // The order test comes first because the unsigned subtraction would wrap if the clock read
  // earlier than UpMs.
  secondTap_ = settings_.DoubleTap && lastTap_ && nowMs >= lastTap_->UpMs &&
               nowMs - lastTap_->UpMs <= settings_.DoubleTapMs &&
               Within(pos, lastTap_->Pos, settings_.DoubleTapSlop);
  if (!secondTap_) lastTap_.reset();
  return out;
}

GestureRecognizer::Events GestureRecognizer::TouchMove(TPointF pos, uint64_t nowMs) {
  Events out;
  if (state_ == State::Idle) return out;
  CatchUp(nowMs, out);
  bool moved = !(pos == lastPos_);
  lastPos_ = pos;
  if (state_ == State::Pressed && !Within(pos, downPos_, settings_.TapSlop)) {
    state_ = State::Dragging;
    secondTap_ = false;
    lastTap_.reset();
  } else if (state_ == State::LongTap && moved) {
    out.push_back({GestureKind::LongTap, GesturePhase::Update, pos});
  }
  return out;
}

GestureRecognizer::Events GestureRecognizer::TouchUp(TPointF pos, uint64_t nowMs) {
  Events out;
  if (state_ == State::Idle) return out;
  CatchUp(nowMs, out);
  switch (state_) {
  case State::LongTap:
    if (!(pos == lastPos_)) out.push_back({GestureKind::LongTap, GesturePhase::Update, pos});
    out.push_back({GestureKind::LongTap, GesturePhase::End, pos});
    lastTap_.reset();
    break;
  case State::Pressed: {
    // The hold limit applies even with LongTap off: down at 1000 with LongTapMs 500, a release at
    // 1499 is a tap, at 1500 not.
    bool isTap = Within(pos, downPos_, settings_.TapSlop) && nowMs >= downMs_ &&
                 nowMs - downMs_ < settings_.LongTapMs;
    if (isTap && secondTap_) {
      out.push_back({GestureKind::DoubleTap, GesturePhase::End, downPos_});
      lastTap_.reset();
    } else if (isTap) {
      lastTap_ = Tap{downPos_, nowMs};
    } else {
      lastTap_.reset();
    }
    break;
  }
  case State::Dragging:
  case State::Idle:
    lastTap_.reset();
    break;
  }
  state_ = State::Idle;
  secondTap_ = false;
  return out;
}

GestureRecognizer::Events GestureRecognizer::OnTimer(uint64_t nowMs) {
  Events out;
  CatchUp(nowMs, out);
  return out;
}

GestureRecognizer::Events GestureRecognizer::Cancel() {
  Events out;
  if (state_ == State::LongTap) out.push_back({GestureKind::LongTap, GesturePhase::End, lastPos_});
  state_ = State::Idle;
  secondTap_ = false;
  lastTap_.reset();
  return out;
}

std::optional<uint64_t> GestureRecognizer::NextDeadline() const {
  if (state_ == State::Pressed && settings_.LongTap) return downMs_ + settings_.LongTapMs;
  return std::nullopt;
}

int ClickCounter::Press(platform::MouseButton button, TPointF pos, uint64_t nowMs, uint32_t maxMs,
                        float maxDistance) {
  if (last_ && last_->Button == button && nowMs >= last_->Ms && nowMs - last_->Ms <= maxMs &&
      Within(pos, last_->Pos, maxDistance)) {
    // Forgetting the pair makes a quick third press return 1.
    last_.reset();
    return 2;
  }
  last_ = Last{button, pos, nowMs};
  return 1;
}

} // namespace tvx
