// The requests for clipboard text that are under way, as a state machine with no window
// system in it: each request gets one answer, exactly once, when its owner has delivered the
// whole text, has refused, or has been silent for longer than the request's patience. A text
// may come whole or in pieces (the owner sends one piece at a time and an empty piece last);
// every piece the owner sends restarts the patience, so a large text that keeps coming is
// never cut off, while an owner that stops (a stopped or dead process) costs only its own
// request. The backends drive it from their event loops; the headless backend's scripted
// owners drive the same machine in the integration tests.
#pragma once

#include "Platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::platform {

class ClipboardTransfers {
public:
  // How long an owner may keep a request waiting for its first answer, or between two pieces.
  // A busy owner (a program that answers after a second and a half, a large text being
  // prepared) still gets through; one that is stopped or gone holds the keys typed after the
  // paste for no longer than this.
  static constexpr uint64_t kPatienceMs = 3000;
  // The largest text a paste takes; an owner that offers more gets the request refused (the
  // pieces are not kept beyond it).
  static constexpr size_t kMaxTextBytes = size_t{256} << 20;

  // Where each answer goes (a ClipboardAnswer event).
  std::function<void(Event)> OnAnswer;

  // A new request; its number is never 0.
  uint32_t Begin(Window* window, ClipboardKind kind, ClipboardQuery query, uint64_t now);
  bool Pending(uint32_t id) const { return Find(id) != nullptr; }
  bool Empty() const { return requests_.empty(); }
  ClipboardKind KindOf(uint32_t id) const;
  ClipboardQuery QueryOf(uint32_t id) const;
  // The owner is alive and working on it (a new step of the same request): patience anew.
  void Touch(uint32_t id, uint64_t now);
  // The owner announced a text in pieces of at least `sizeHint` bytes in all.
  void BeginPieces(uint32_t id, size_t sizeHint, uint64_t now);
  // One piece; an empty one ends the text, which is then answered.
  void Piece(uint32_t id, std::string_view bytes, uint64_t now);
  // Answers at once: the text (or whether there is text), or none.
  void Answer(uint32_t id, std::optional<std::string> text);
  void AnswerHasText(uint32_t id, bool hasText);
  // Answers every request whose owner has been silent too long with no text; `expired` gets
  // their numbers (so a backend can forget what it kept for them).
  void Expire(uint64_t now, std::vector<uint32_t>* expired = nullptr);
  // When the next request runs out of patience; nullopt while none waits.
  std::optional<uint64_t> NextDeadline() const;
  // Drops the requests of a window that goes (no answer is sent to it).
  void Forget(Window* window);

private:
  struct Request {
    uint32_t Id = 0;
    Window* Owner = nullptr;
    ClipboardKind Kind = ClipboardKind::Clipboard;
    ClipboardQuery Query = ClipboardQuery::Text;
    uint64_t Deadline = 0;
    bool InPieces = false;
    bool TooLarge = false;
    std::string Text;
  };
  const Request* Find(uint32_t id) const;
  Request* Find(uint32_t id);
  void Finish(uint32_t id, bool available, std::string text);

  std::vector<Request> requests_;
  uint32_t next_ = 1;
};

} // namespace tvx::platform
