// The keyboard as the X server hands it to the program's windows, beside SDL's own view. SDL
// counts a window as having the keyboard only when the X focus is on it: while the focus is
// PointerRoot (a window manager that ended or was replaced leaves it there, and some desktops
// use it as focus-follows-mouse) the server gives the keys to the window under the pointer,
// which it tells with FocusIn and FocusOut of detail NotifyPointer. SDL ignores those, so it
// sees no keyboard focus and its key and text events name no window (id 0).
#pragma once

struct SDL_Window;
struct SDL_SysWMmsg;

namespace tvx::platform::sdl {

enum class XKeyboardNote {
  Other,
  Key,        // a key press or release delivered to `window`
  PointerIn,  // the keyboard came to `window` by the pointer (the focus is PointerRoot)
  PointerOut, // and left it so
};

// What an X event from SDL's queue tells of the keyboard, and the X window it is for.
XKeyboardNote XKeyboardNoteOf(const SDL_SysWMmsg& msg, unsigned long& window);

// The X window of an SDL window (0 where it is no X11 window).
unsigned long XWindowIdOf(SDL_Window* window);

} // namespace tvx::platform::sdl
