// The edit field and the desktop's clipboards: a paste whose text arrives later, the selection
// offered to other programs, and the middle press that pastes the desktop's selection.
#include "Edit.h"

#include "rtl/Utf.h"

namespace tvx {

namespace {

// The clipboard's text that arrived for a paste, as the editing model reads it.
struct ArrivedClipboard : IClipboard {
  explicit ArrivedClipboard(std::optional<std::string> text) : text_(std::move(text)) {}
  std::optional<std::string> GetText() override { return std::move(text_); }
  void SetText(const std::string&) override {}
  bool HasText() override { return text_.has_value() && !text_->empty(); }

private:
  std::optional<std::string> text_;
};

} // namespace

void TCustomEdit::ClipboardAnswered(const platform::Event& answer) {
  if (answer.clipboardQuery != platform::ClipboardQuery::Text || !answer.available) return;
  if (readOnly_ || Composing()) return;
  ArrivedClipboard clipboard(answer.text);
  EditResult r = model_.Paste(clipboard);
  if (maxLength_ > 0 && model_.Length() > static_cast<size_t>(maxLength_)) {
    std::u32string t = model_.Text32().substr(0, static_cast<size_t>(maxLength_));
    model_.SetText(Utf32ToUtf8(t));
    layoutStale_ = true;
    changedFrom_ = 0;
  }
  Changed(r);
}

void TCustomEdit::UpdateSelectionOffer() {
  if (!model_.HasSelection()) {
    WithdrawSelectionOffer();
    return;
  }
  offeringSelection_ = true;
  platform::GetPlatform().OfferSelection([this] { return model_.SelectedText(); });
}

void TCustomEdit::WithdrawSelectionOffer() {
  if (!offeringSelection_) return;
  offeringSelection_ = false;
  if (platform::Platform* p = platform::PlatformIfAny()) p->OfferSelection(nullptr);
}

void TCustomEdit::PasteSelectionAt(TPointF p) {
  if (readOnly_) return;
  // Asked first: placing the caret empties the field's own selection, which withdraws it
  // from the desktop, and a press may paste the field's own selection somewhere else in it.
  if (TCommonCustomForm* f = Root()) f->RequestClipboard(*this, platform::ClipboardKind::Selection);
  Changed(model_.SetCaret(static_cast<size_t>(IndexAt(p)), false));
}

} // namespace tvx
