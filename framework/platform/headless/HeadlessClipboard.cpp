// The headless backend's clipboards: scripted owners that answer on the virtual clock, driving
// the same request machine (ClipboardTransfers) as the desktop backends do.
#include "HeadlessPlatform.h"

#include <algorithm>

namespace tvx::platform::headless {

namespace {
size_t Slot(ClipboardKind kind) {
  return kind == ClipboardKind::Clipboard ? 0 : 1;
}
} // namespace

// clipboard_ and owners_[0] change together, since HasClipboardText reads the first and
// RequestClipboard the second. An empty string still makes an owner, while nullopt leaves none.
void HeadlessPlatform::SetClipboard(std::optional<std::string> text) {
  clipboard_ = text;
  if (text)
    owners_[0] = ScriptedClipboardOwner{*text};
  else
    owners_[0].reset();
}

void HeadlessPlatform::SetClipboardText(const std::string& utf8) {
  SetClipboard(utf8);
}

bool HeadlessPlatform::HasClipboardText() {
  return clipboard_.has_value() && !clipboard_->empty();
}

void HeadlessPlatform::SetClipboardOwner(ClipboardKind kind,
                                         std::optional<ScriptedClipboardOwner> owner) {
  if (kind == ClipboardKind::Clipboard)
    clipboard_ = owner ? std::optional(owner->Text) : std::nullopt;
  // RequestClipboard looks at the program's own offer first, so an offer left standing would hide
  // the new owner. Passing no owner leaves the offer alone.
  if (kind == ClipboardKind::Selection && owner) selectionOffer_ = nullptr; // it took it over
  owners_[Slot(kind)] = std::move(owner);
}

void HeadlessPlatform::OfferSelection(std::function<std::string()> text) {
  selectionOffer_ = std::move(text);
  // An empty function withdraws the offer, but does not bring back a scripted owner that an
  // earlier offer dropped.
  if (selectionOffer_) owners_[1].reset();
}

uint32_t HeadlessPlatform::RequestClipboard(Window* window, ClipboardKind kind,
                                            ClipboardQuery query) {
  if (!transfers_.OnAnswer)
    transfers_.OnAnswer = [this](Event e) { queue_.push_back(std::move(e)); };
  uint32_t id = transfers_.Begin(window, kind, query, now_);
  if (kind == ClipboardKind::Selection && selectionOffer_) {
    // The program's own selection: answered from it at once.
    std::string text = selectionOffer_();
    if (query == ClipboardQuery::HasText)
      transfers_.AnswerHasText(id, !text.empty());
    else
      transfers_.Answer(id, std::move(text));
    return id;
  }
  const std::optional<ScriptedClipboardOwner>& owner = owners_[Slot(kind)];
  if (!owner) {
    // Nobody owns it: the answer (no text) comes at once.
    if (query == ClipboardQuery::HasText)
      transfers_.AnswerHasText(id, false);
    else
      transfers_.Answer(id, std::nullopt);
    return id;
  }
  OwnerTransfer t;
  t.Request = id;
  t.Kind = kind;
  t.Query = query;
  // A copy, so that changing the clipboard later does not alter an answer already under way.
  t.Owner = *owner;
  t.NextAt = now_ + owner->DelayMs;
  ownerTransfers_.push_back(std::move(t));
  // Run at once, so that an owner without delay answers within this call: at time 100 with DelayMs
  // 0, NextAt is 100 and already due.
  RunClipboardOwners();
  return id;
}

void HeadlessPlatform::RunClipboardOwners() {
  for (size_t i = 0; i < ownerTransfers_.size();) {
    OwnerTransfer& t = ownerTransfers_[i];
    bool done = !transfers_.Pending(t.Request);
    if (!done && t.Owner.Answers && t.NextAt <= now_) {
      const std::string& text = t.Owner.Text;
      if (t.Query == ClipboardQuery::HasText) {
        transfers_.AnswerHasText(t.Request, !text.empty());
        done = true;
      } else if (t.Owner.PieceBytes == 0) {
        transfers_.Answer(t.Request, text);
        done = true;
      } else if (!t.Started) {
        // The announcement of a transfer in pieces, then one piece per interval.
        t.Started = true;
        transfers_.BeginPieces(t.Request, text.size(), now_);
        t.NextAt = now_ + t.Owner.PieceIntervalMs;
      } else if (t.Pieces >= t.Owner.DiesAfterPieces) {
        t.Owner.Answers = false; // gone: nothing more comes
      } else {
        // A piece of no bytes marks the end. For 5 bytes in pieces of 2 the sizes are 2, 2, 1 and
        // 0, so DiesAfterPieces must be at least 4 for the transfer to finish.
        size_t n = std::min(t.Owner.PieceBytes, text.size() - t.Offset);
        transfers_.Piece(t.Request, std::string_view(text).substr(t.Offset, n), now_);
        t.Offset += n;
        ++t.Pieces;
        done = n == 0;
        t.NextAt = now_ + t.Owner.PieceIntervalMs;
      }
      // The index stays, so the same transfer is looked at again until it is done, its owner falls
      // silent or NextAt lies ahead. With an interval of 0 all its pieces go out in one call.
      if (!done) continue; // it may have more due now
    }
    if (done)
      ownerTransfers_.erase(ownerTransfers_.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  // Comes after the owners, so that an answer due at this very moment is given before the
  // deadlines are checked.
  transfers_.Expire(now_);
}

std::optional<uint64_t> HeadlessPlatform::NextClipboardStep() const {
  std::optional<uint64_t> next = transfers_.NextDeadline();
  // Owners that do not answer are left out, so that only the request's deadline can end the wait
  // for them.
  for (const OwnerTransfer& t : ownerTransfers_)
    if (t.Owner.Answers && (!next || t.NextAt < *next)) next = t.NextAt;
  return next;
}

} // namespace tvx::platform::headless
