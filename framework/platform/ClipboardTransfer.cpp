/*
 * Keeps the pending requests in a list searched by number and sends each answer through Finish,
 * which removes the request before calling OnAnswer. A late or repeated call for a number that has
 * left the list therefore changes nothing. The caller passes in the time as `now`, so no clock is
 * read here.
 */
#include "ClipboardTransfer.h"

#include <algorithm>

namespace tvx::platform {

uint32_t ClipboardTransfers::Begin(Window* window, ClipboardKind kind, ClipboardQuery query,
                                   uint64_t now) {
  Request r;
  r.Id = next_++;
  // After number 4294967295 the counter wraps to 0 and is moved on to 1, which keeps 0 free.
  if (next_ == 0) next_ = 1;
  r.Owner = window;
  r.Kind = kind;
  r.Query = query;
  r.Deadline = now + kPatienceMs;
  requests_.push_back(std::move(r));
  return requests_.back().Id;
}

const ClipboardTransfers::Request* ClipboardTransfers::Find(uint32_t id) const {
  for (const Request& r : requests_)
    if (r.Id == id) return &r;
  return nullptr;
}

ClipboardTransfers::Request* ClipboardTransfers::Find(uint32_t id) {
  for (Request& r : requests_)
    if (r.Id == id) return &r;
  return nullptr;
}

ClipboardKind ClipboardTransfers::KindOf(uint32_t id) const {
  const Request* r = Find(id);
  // An unknown number gives the default kind, so only Pending tells whether the request exists.
  return r ? r->Kind : ClipboardKind::Clipboard;
}

ClipboardQuery ClipboardTransfers::QueryOf(uint32_t id) const {
  const Request* r = Find(id);
  return r ? r->Query : ClipboardQuery::Text;
}

void ClipboardTransfers::Touch(uint32_t id, uint64_t now) {
  if (Request* r = Find(id)) r->Deadline = now + kPatienceMs;
}

void ClipboardTransfers::BeginPieces(uint32_t id, size_t sizeHint, uint64_t now) {
  Request* r = Find(id);
  if (!r) return;
  r->InPieces = true;
  r->Deadline = now + kPatienceMs;
  r->Text.clear();
  // The announced size is only a lower bound, and an owner may announce anything: it is taken
  // as a reservation only up to the limit.
  if (sizeHint > kMaxTextBytes)
    r->TooLarge = true;
  else
    r->Text.reserve(sizeHint);
}

void ClipboardTransfers::Piece(uint32_t id, std::string_view bytes, uint64_t now) {
  Request* r = Find(id);
  if (!r) return;
  r->Deadline = now + kPatienceMs;
  if (bytes.empty()) {
    if (r->TooLarge) {
      Finish(id, false, {});
      return;
    }
    std::string text = std::move(r->Text);
    // Finish erases the request that r points to, so r must not be used after this call.
    Finish(id, true, std::move(text));
    return;
  }
  if (r->TooLarge) return; // the rest is read and dropped, so the owner finishes its transfer
  // A text of exactly kMaxTextBytes still passes; one byte more drops what was gathered.
  if (r->Text.size() + bytes.size() > kMaxTextBytes) {
    r->TooLarge = true;
    // The swap releases the buffer at once, whereas clear() may keep its capacity.
    std::string().swap(r->Text);
    return;
  }
  r->Text.append(bytes);
}

void ClipboardTransfers::Answer(uint32_t id, std::optional<std::string> text) {
  if (!Find(id)) return;
  // A text over the limit becomes no text, while an empty string still counts as available.
  if (text && text->size() > kMaxTextBytes) text.reset();
  bool available = text.has_value();
  Finish(id, available, available ? std::move(*text) : std::string());
}

void ClipboardTransfers::AnswerHasText(uint32_t id, bool hasText) {
  Finish(id, hasText, {});
}

void ClipboardTransfers::Finish(uint32_t id, bool available, std::string text) {
  auto it = std::find_if(requests_.begin(), requests_.end(),
                         [id](const Request& r) { return r.Id == id; });
  if (it == requests_.end()) return;
  Event e;
  e.type = Event::Type::ClipboardAnswer;
  e.window = it->Owner;
  e.request = id;
  e.clipboardKind = it->Kind;
  e.clipboardQuery = it->Query;
  e.available = available;
  e.text = std::move(text);
  // Erased before the callback, which may start or forget requests and so invalidate `it`.
  requests_.erase(it);
  if (OnAnswer) OnAnswer(std::move(e));
}

void ClipboardTransfers::Expire(uint64_t now, std::vector<uint32_t>* expired) {
  // Numbers are collected first because Finish changes requests_ during the loop. A request begun
  // at 1000 has deadline 4000 and is due from 4000 on.
  std::vector<uint32_t> due;
  for (const Request& r : requests_)
    if (r.Deadline <= now) due.push_back(r.Id);
  for (uint32_t id : due) {
    Finish(id, false, {});
    if (expired) expired->push_back(id);
  }
}

std::optional<uint64_t> ClipboardTransfers::NextDeadline() const {
  std::optional<uint64_t> next;
  for (const Request& r : requests_)
    if (!next || r.Deadline < *next) next = r.Deadline;
  return next;
}

void ClipboardTransfers::Forget(Window* window) {
  std::erase_if(requests_, [window](const Request& r) { return r.Owner == window; });
}

} // namespace tvx::platform
