// The input that waits for the input method's answers, in the order it came. A key sent to the
// input method is held (its key event and the text it makes) until the input method says
// whether it took the key: a key it took is dropped, one it left goes on as it came. Input
// that arrives meanwhile (other keys, presses) waits behind it, so nothing overtakes a key
// still with the input method; what the input method itself produces (a commit, its
// composition) goes out at once, ahead of the keys still waiting for their answers, because
// it is the answer to the first of them.
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace tvx::platform::sdl {

class HeldInput {
public:
  // A key (press or release) went to the input method as `id` (not 0): the key and text
  // events that follow, up to the next Close, are that key's.
  void Open(uint32_t id, bool press);
  // The events of the key last opened are all in.
  void Close() { open_ = false; }
  // Takes an event produced from the window system: true when it is held (it belongs to a key
  // still with the input method, or input waits before it); false when it goes on now.
  bool Take(const Event& e);
  // The input method's answer for `id`: the key's events are dropped when it took the key,
  // released in their place otherwise. An unknown id changes nothing.
  void Answer(uint32_t id, bool handled);
  // What the input method produced (commit, composition): out before every key still
  // waiting for its answer.
  void Emit(Event e);
  // The input method went away: every key still waiting goes on as it came.
  void ReleaseAll();
  // Drops what belongs to a window that is gone.
  void Forget(const Window* window);
  // The next event that may go out, if any.
  bool Pop(Event& out);
  bool Waiting() const { return !entries_.empty(); }
  // The ids still waiting for answers, oldest first.
  std::vector<uint32_t> PendingIds() const;

private:
  enum class State { Pending, Deliver, Drop };
  struct Entry {
    uint32_t id = 0; // 0: input that only waits behind others
    State state = State::Deliver;
    bool press = false;
    bool tookKey = false;
    std::deque<Event> events;
  };
  std::deque<Entry> entries_;
  bool open_ = false;
};

} // namespace tvx::platform::sdl
