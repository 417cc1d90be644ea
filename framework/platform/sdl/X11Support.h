// The few things the SDL backend asks of Xlib directly. Xlib's headers stay inside
// X11Support.cpp (they define macros such as None and Status that clash with other code).
#pragma once

#include "platform/Platform.h"
#include "platform/XSettings.h"
#include "platform/atk/AtkModule.h"

#include <optional>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace tvx::platform::sdl {

// Follows the desktop's settings: those of the settings manager (the owner of the screen's
// _XSETTINGS_S<n> selection) and the Xft.dpi resource of the root window. Served by SDL's own
// X connection and its event queue (X events come as SDL_SYSWMEVENT): no thread, no polling.
class DesktopSettingsWatcher {
public:
  DesktopSettingsWatcher();
  ~DesktopSettingsWatcher();
  DesktopSettingsWatcher(const DesktopSettingsWatcher&) = delete;
  DesktopSettingsWatcher& operator=(const DesktopSettingsWatcher&) = delete;

  // The settings as they are, read through a short-lived connection of its own (used before
  // SDL's first window exists). Desktop defaults when there is no display.
  static DesktopSettings ReadOnce();
  // Starts following changes on the X connection `window` belongs to; reads the settings
  // anew. False where the window is not an X11 window.
  bool Attach(SDL_Window* window);
  bool Attached() const { return display_ != nullptr; }
  // An X event from SDL's queue; true when the settings changed.
  bool Handle(const SDL_SysWMmsg& msg);
  const DesktopSettings& Current() const { return current_; }

private:
  struct Atoms;
  // Finds the manager (under a server grab, as a manager may come or go meanwhile) and selects
  // its events.
  void FindManager();
  void ReadManager();
  void ReadResources();
  bool Recompute();

  void* display_ = nullptr;   // Display*
  unsigned long root_ = 0;    // Window
  unsigned long manager_ = 0; // Window, 0 when no manager runs
  unsigned long selection_ = 0, settingsAtom_ = 0, managerAtom_ = 0, resourceAtom_ = 0;
  std::optional<XSettingsTable> table_;
  std::optional<double> resourceDpi_;
  DesktopSettings current_;
};

// Replaces Xlib's default protocol error handler, which ends the process, with one that
// ignores the error: a refused focus change or a vanished window is no reason to quit.
void IgnoreXProtocolErrors();

// Maps a window raised without giving it the focus (SDL's own show hands the focus to every
// window it shows when no window manager runs, which a popup must not take). Falls back to
// SDL_ShowWindow where the window is not an X11 window.
void ShowWithoutFocus(SDL_Window* window);

// Tells the window manager which parts of the frame the window has and what the user may do
// with it (the Motif hints' decorations and functions: caption bar, border, resize handles,
// window menu, minimise, maximise, close) and, for a tool window, the utility window type.
// SDL's own calls set the rest: no border at all (SDL_SetWindowBordered) and fixed size hints
// (SDL_SetWindowResizable), which they must precede. Nothing where it is no X11 window.
void SetFrameHints(SDL_Window* window, const WindowFrame& frame);

// The X connection behind an SDL window (Display*), or null where it is no X11 window.
void* XDisplayOf(SDL_Window* window);
// The descriptor of the connection, for the event loop's poll().
int XConnectionFd(void* display);
// Sends what Xlib still holds in its output buffer; true when Xlib's own event queue is empty,
// so that a wait on the descriptor cannot sleep over an event already read.
bool XReadyToSleep(void* display);
// The key press or release an X event from SDL's queue carries, as the accessibility module's
// key listeners take it; false for any other event.
bool XKeyEventOf(const SDL_SysWMmsg& msg, atk::KeyEvent& out);
// True when the root window carries AT_SPI_BUS: an accessibility bus announces itself there.
bool XAccessibilityBusAnnounced(void* display);

} // namespace tvx::platform::sdl
