#include "HeldInput.h"

#include <algorithm>

namespace tvx::platform::sdl {

void HeldInput::Open(uint32_t id, bool press) {
  Entry e;
  e.id = id;
  e.state = State::Pending;
  e.press = press;
  entries_.push_back(std::move(e));
  open_ = true;
}

bool HeldInput::Take(const Event& e) {
  if (open_ && !entries_.empty()) {
    Entry& last = entries_.back();
    // A press makes one key event and the text it types; a release one key event. Anything
    // else (a dead key that the keyboard's compose handling swallowed, say) is not this key's.
    const bool mine = (e.type == Event::Type::KeyDown && last.press && !last.tookKey) ||
                      (e.type == Event::Type::Text && last.press) ||
                      (e.type == Event::Type::KeyUp && !last.press && !last.tookKey);
    if (mine) {
      if (e.type != Event::Type::Text) last.tookKey = true;
      last.events.push_back(e);
      return true;
    }
  }
  if (entries_.empty() || !ActsOnInput(e.type)) return false;
  if (entries_.back().id != 0 || entries_.back().state != State::Deliver) {
    Entry wait;
    entries_.push_back(std::move(wait));
    open_ = false;
  }
  entries_.back().events.push_back(e);
  return true;
}

void HeldInput::Answer(uint32_t id, bool handled) {
  if (id == 0) return;
  for (auto& e : entries_) {
    if (e.id == id && e.state == State::Pending) {
      e.state = handled ? State::Drop : State::Deliver;
      return;
    }
  }
}

void HeldInput::Emit(Event e) {
  auto firstPending = std::find_if(entries_.begin(), entries_.end(),
                                   [](const Entry& x) { return x.state == State::Pending; });
  Entry out;
  out.events.push_back(std::move(e));
  entries_.insert(firstPending, std::move(out));
}

void HeldInput::ReleaseAll() {
  for (auto& e : entries_)
    if (e.state == State::Pending) e.state = State::Deliver;
  open_ = false;
}

void HeldInput::Forget(const Window* window) {
  for (auto& e : entries_)
    std::erase_if(e.events, [window](const Event& x) { return x.window == window; });
}

bool HeldInput::Pop(Event& out) {
  while (!entries_.empty()) {
    Entry& front = entries_.front();
    if (front.state == State::Pending) return false;
    if (front.state == State::Deliver && !front.events.empty()) {
      out = std::move(front.events.front());
      front.events.pop_front();
      return true;
    }
    // A key the input method took, or an entry emptied: done. The entry still open for its
    // key's events stays while it is the last one (its events may still come).
    if (open_ && entries_.size() == 1 && front.id != 0) return false;
    entries_.pop_front();
  }
  return false;
}

std::vector<uint32_t> HeldInput::PendingIds() const {
  std::vector<uint32_t> ids;
  for (const auto& e : entries_)
    if (e.state == State::Pending) ids.push_back(e.id);
  return ids;
}

} // namespace tvx::platform::sdl
