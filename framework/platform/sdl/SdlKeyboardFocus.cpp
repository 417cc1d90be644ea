// Keys delivered while the X focus is PointerRoot (see X11Focus.h): they go to the window the
// X server gave them to, and that window counts as active while the keyboard is with it.
#include "SdlPlatform.h"
#include "X11Focus.h"

namespace tvx::platform::sdl {

SdlWindow* SdlPlatform::FromXWindow(unsigned long xwindow) const {
  if (xwindow == 0) return nullptr;
  for (auto* w : windows_)
    if (XWindowIdOf(w->Handle()) == xwindow) return w;
  return nullptr;
}

SdlWindow* SdlPlatform::KeyTarget(uint32_t windowId) const {
  if (windowId != 0) return FromId(windowId);
  // SDL sees no keyboard focus: the window the X server delivered the last key to.
  return keyWindow_ ? keyWindow_ : pointerFocus_;
}

bool SdlPlatform::PointerFocusEvent(const SDL_SysWMmsg& msg, Event& out) {
  unsigned long xwindow = 0;
  switch (XKeyboardNoteOf(msg, xwindow)) {
  case XKeyboardNote::Key:
    keyWindow_ = FromXWindow(xwindow);
    return false;
  case XKeyboardNote::PointerIn: {
    SdlWindow* w = FromXWindow(xwindow);
    // SDL reports the keyboard itself when the focus is on one of the windows (its events are
    // already queued behind this one when it is).
    if (!w || SDL_GetKeyboardFocus() || pointerFocus_ == w) return false;
    pointerFocus_ = w;
    out.type = Event::Type::Activated;
    out.window = w;
    FollowSettingsWhileFocused();
    return true;
  }
  case XKeyboardNote::PointerOut: {
    SdlWindow* w = FromXWindow(xwindow);
    if (!w || w != pointerFocus_) return false;
    pointerFocus_ = nullptr;
    keyWindow_ = nullptr;
    // The focus went to the window itself (SDL's activation follows): nothing to undo.
    if (SDL_GetKeyboardFocus() == w->Handle()) return false;
    out.type = Event::Type::Deactivated;
    out.window = w;
    if (!SDL_GetKeyboardFocus()) watcher_.SetFocused(false);
    return true;
  }
  default:
    return false;
  }
}

void SdlPlatform::KeyboardFocusTaken(SdlWindow* w) {
  // SDL has the keyboard on a window now: a window that had it by the pointer has lost it,
  // unless it is that one.
  SdlWindow* before = pointerFocus_;
  pointerFocus_ = nullptr;
  keyWindow_ = nullptr;
  if (before && before != w) {
    Event e;
    e.type = Event::Type::Deactivated;
    e.window = before;
    Defer(e);
  }
}

void SdlPlatform::ForgetKeyboardTarget(SdlWindow* w) {
  if (pointerFocus_ == w) pointerFocus_ = nullptr;
  if (keyWindow_ == w) keyWindow_ = nullptr;
}

} // namespace tvx::platform::sdl
