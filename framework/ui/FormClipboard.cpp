// A form's clipboard requests: the request goes out, the window's input is held back until
// its answer is in, and then the answer and the held input are handled in the order they
// came. A paste never waits for the clipboard's owner inside an event handler: the window
// goes on painting and answering while the owner takes its time.
#include "Forms.h"

namespace tvx {

void TCommonCustomForm::RequestClipboard(TControl& requester, platform::ClipboardKind kind) {
  // One request at a time: input that asks again meanwhile is itself held back, so a second
  // request is made only once the first is answered.
  if (clipboardRequest_ != 0) return;
  clipboardRequester_ = &requester;
  clipboardRequest_ =
      platform::GetPlatform().RequestClipboard(window_.get(), kind, platform::ClipboardQuery::Text);
}

bool TCommonCustomForm::HoldForClipboard(const platform::Event& e) {
  if (e.type == platform::Event::Type::ClipboardAnswer) {
    // An answer to no request of ours (one whose asker went) changes nothing.
    if (e.request == 0 || e.request != clipboardRequest_) return true;
    TControl* requester = clipboardRequester_;
    clipboardRequest_ = 0;
    clipboardRequester_ = nullptr;
    if (requester) requester->ClipboardAnswered(e);
    ReplayHeldInput();
    return true;
  }
  if (!platform::ActsOnInput(e.type)) return false;
  if (clipboardRequest_ != 0) {
    heldInput_.push_back(e);
    return true;
  }
  // The held input is being handled (this is one of it), or there is none.
  if (replayingHeld_ || heldInput_.empty()) return false;
  // Input still held because a held event's handler failed goes first.
  heldInput_.push_back(e);
  ReplayHeldInput();
  return true;
}

void TCommonCustomForm::ReplayHeldInput() {
  if (replayingHeld_) return;
  replayingHeld_ = true;
  try {
    // In order, until an event asks the clipboard again (the rest waits for that answer).
    while (clipboardRequest_ == 0 && !heldInput_.empty()) {
      platform::Event next = std::move(heldInput_.front());
      heldInput_.pop_front();
      HandleEvent(next);
    }
  } catch (...) {
    replayingHeld_ = false;
    throw;
  }
  replayingHeld_ = false;
}

} // namespace tvx
