#include "X11Focus.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tvx::platform::sdl {

XKeyboardNote XKeyboardNoteOf(const SDL_SysWMmsg& msg, unsigned long& window) {
  window = 0;
  if (msg.subsystem != SDL_SYSWM_X11) return XKeyboardNote::Other;
  const XEvent& e = msg.msg.x11.event;
  switch (e.type) {
  case KeyPress:
  case KeyRelease:
    window = e.xkey.window;
    return XKeyboardNote::Key;
  case FocusIn:
  case FocusOut:
    // A grab's focus changes (a global shortcut's, the popup menu's) say nothing of where
    // the keys go after it.
    if (e.xfocus.detail != NotifyPointer || e.xfocus.mode == NotifyGrab ||
        e.xfocus.mode == NotifyUngrab)
      return XKeyboardNote::Other;
    window = e.xfocus.window;
    return e.type == FocusIn ? XKeyboardNote::PointerIn : XKeyboardNote::PointerOut;
  default:
    return XKeyboardNote::Other;
  }
}

unsigned long XWindowIdOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

} // namespace tvx::platform::sdl
