// The edit field and the desktop's clipboards: a paste whose text arrives later, the selection
// offered to other programs, and the middle press that pastes the desktop's selection.
#include "Edit.h"

namespace tvx {

void TCustomEdit::ClipboardAnswered(const platform::Event& answer) {
  if (answer.clipboardQuery != platform::ClipboardQuery::Text || !answer.available) return;
  // The model's one way in for a paste (its rules: read-only, the limit, the first line).
  Changed(model_.PasteText(answer.text));
}

void TCustomEdit::UpdateSelectionOffer() {
  // A password's characters are never handed out, as they are never copied.
  if (!model_.HasSelection() || model_.Password()) {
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
  if (model_.ReadOnly()) return;
  // Asked first: placing the caret empties the field's own selection, which withdraws it
  // from the desktop, and a press may paste the field's own selection somewhere else in it.
  if (TCommonCustomForm* f = Root()) f->RequestClipboard(*this, platform::ClipboardKind::Selection);
  Changed(model_.SetCaret(static_cast<size_t>(IndexAt(p)), false));
}

} // namespace tvx
