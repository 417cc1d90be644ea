// The input method's end, as the session bus tells it (InputMethodWatch.h).
#include "SdlPlatform.h"

namespace tvx::platform::sdl {

void SdlPlatform::InputMethodChanged(InputMethodWatch::Change change) {
  if (change != InputMethodWatch::Change::Ended) return;
  // A composition under way ends, dropped, as when the input method itself cancels it: an
  // empty composition for every window that takes text (a field that composes nothing is
  // left as it is). The keys it held back are the field's again at once.
  for (auto* w : windows_) {
    if (!w->WantsTextInput()) continue;
    Event e;
    e.type = Event::Type::Composition;
    e.window = w;
    Defer(e);
  }
}

} // namespace tvx::platform::sdl
