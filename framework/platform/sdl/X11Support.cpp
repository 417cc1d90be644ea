#include "X11Support.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>

namespace tvx::platform::sdl {

namespace {

constexpr double kMinDpi = 24;
constexpr double kMaxDpi = 960;

int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

bool X11Handles(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return true;
}

} // namespace

float ReadXftScale() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1.0f;
  float scale = 1.0f;
  XrmInitialize();
  // The property as it was when the connection opened: the scale the program starts with.
  if (const char* resources = XResourceManagerString(display)) {
    XrmDatabase db = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value{};
    if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
      char* end = nullptr;
      double dpi = std::strtod(value.addr, &end);
      if (end != value.addr && dpi >= kMinDpi && dpi <= kMaxDpi)
        scale = static_cast<float>(dpi / 96.0);
    }
    if (db) XrmDestroyDatabase(db);
  }
  XCloseDisplay(display);
  return scale;
}

void IgnoreXProtocolErrors() {
  XSetErrorHandler(IgnoreError);
}

void ShowWithoutFocus(SDL_Window* window) {
  Display* display;
  ::Window xwindow;
  if (!X11Handles(window, display, xwindow)) {
    SDL_ShowWindow(window);
    return;
  }
  XMapRaised(display, xwindow);
  XSync(display, False);
}

} // namespace tvx::platform::sdl
