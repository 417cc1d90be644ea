// The edit field's events, kept apart from its editing: OnChange after each change of the text
// by the user or by code (not while the text is read from a stream), OnKeyDown before the
// field handles a key.
#include "Edit.h"

namespace tvx {

void TCustomEdit::DoChange() {
  // A handler that sets the text again does not call itself without end.
  if (IsLoading() || inChange_ || !OnChange) return;
  inChange_ = true;
  try {
    OnChange(this);
  } catch (...) {
    inChange_ = false;
    throw;
  }
  inChange_ = false;
}

bool TCustomEdit::DoKeyDown(platform::Key& key, uint32_t shift) {
  if (!OnKeyDown || key == platform::Key::Unknown) return false;
  OnKeyDown(this, key, shift);
  return key == platform::Key::Unknown;
}

} // namespace tvx
