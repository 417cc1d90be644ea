// The input method's end, as the session bus tells it (InputMethodWatch.h).
#include "SdlPlatform.h"

namespace tvx::platform::sdl {

void SdlPlatform::InputMethodChanged(InputMethodWatch::Change change) {
  if (change == InputMethodWatch::Change::Started) {
    // ibus runs again: a new connection and input context, so that composing works again
    // without a restart.
    ibus_.Connect(SDL_GetTicks64());
    return;
  }
  if (change == InputMethodWatch::Change::PortalStarted) {
    // The portal answers again: the daemon is ready behind it (a context asked of the portal
    // before could find no daemon yet). Not while a connection is being made: the portal that
    // the program's own question started announces itself too, and asking again then would
    // start it again and again while no daemon is there to serve.
    if (!ibus_.Connected()) ibus_.Connect(SDL_GetTicks64());
    return;
  }
  if (change != InputMethodWatch::Change::Ended) return;
  if (ibus_.Connected()) {
    // The client drops the composition itself (and lets the keys that waited go on).
    ibus_.Disconnect();
    return;
  }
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
