// The few things the SDL backend asks of Xlib directly. Xlib's headers stay inside
// X11Support.cpp (they define macros such as None and Status that clash with other code).
#pragma once

struct SDL_Window;

namespace tvx::platform::sdl {

// The desktop's scale from the Xft.dpi resource of the root window's RESOURCE_MANAGER
// property: 96 dpi is 1.0. 1.0 when there is no display, no resource or no sensible value.
float ReadXftScale();

// Replaces Xlib's default protocol error handler, which ends the process, with one that
// ignores the error: a refused focus change or a vanished window is no reason to quit.
void IgnoreXProtocolErrors();

// Maps a window raised without giving it the focus (SDL's own show hands the focus to every
// window it shows when no window manager runs, which a popup must not take). Falls back to
// SDL_ShowWindow where the window is not an X11 window.
void ShowWithoutFocus(SDL_Window* window);

} // namespace tvx::platform::sdl
