// The few things the SDL backend asks of Xlib directly. Xlib's headers stay inside
// X11Support.cpp (they define macros such as None and Status that clash with other code).
#pragma once

#include "platform/Platform.h"
#include "platform/atk/AtkModule.h"
#include "platform/sdl/XSettings.h"

#include <optional>

struct SDL_Window;
struct SDL_Surface;
struct SDL_SysWMmsg;

namespace tvx::platform::sdl {

// Follows the desktop's settings: those of the settings manager (the owner of the screen's
// _XSETTINGS_S<n> selection) and the Xft.dpi resource of the root window. Served by SDL's own
// X connection and its event queue (X events come as SDL_SYSWMEVENT): no thread, no polling.
//
// What is selected, and why: the root window tells of a new manager by a MANAGER client
// message (StructureNotifyMask, which brings nothing of other windows' activity); the
// manager's own window tells of new settings (PropertyNotify) and of the manager's end
// (DestroyNotify). The resources have no such channel: X reports property changes per window,
// never per property, so following RESOURCE_MANAGER means hearing every root property a
// window manager rewrites on each focus change elsewhere (_NET_ACTIVE_WINDOW,
// _NET_CLIENT_LIST_STACKING, ...). So the resources are read at the start and whenever one of
// the program's windows gains the focus, and followed live only while the program has the
// focus and no manager runs: a program in the background is not woken by other windows.
class DesktopSettingsWatcher {
public:
  DesktopSettingsWatcher();
  ~DesktopSettingsWatcher();
  DesktopSettingsWatcher(const DesktopSettingsWatcher&) = delete;
  DesktopSettingsWatcher& operator=(const DesktopSettingsWatcher&) = delete;

  // Starts following changes on the X connection `window` belongs to; reads the settings
  // anew. False where the window is not an X11 window.
  bool Attach(SDL_Window* window);
  bool Attached() const { return display_ != nullptr; }
  // An X event from SDL's queue; true when the settings changed.
  bool Handle(const SDL_SysWMmsg& msg);
  // Selects on the root window what is to be heard now (see the class comment), again after
  // SDL made a window: SDL selects every root property change with each window it makes (to
  // report a change of the colour profile, _ICC_PROFILE, which the program does not use).
  void SelectRootEvents() { SelectRoot(true); }
  // One of the program's windows gained (true) or every one lost (false) the keyboard focus.
  // True when the settings changed (the resources are read anew on gaining it).
  bool SetFocused(bool focused);
  const DesktopSettings& Current() const { return current_; }

private:
  struct Atoms;
  // Finds the manager (under a server grab, as a manager may come or go meanwhile) and selects
  // its events.
  void FindManager();
  void ReadManager();
  void ReadResources();
  bool Recompute();
  // Selects on the root window what is to be heard now (see the class comment); sends the
  // selection only when it differs from the last one sent, unless `always`.
  void SelectRoot(bool always = false);

  void* display_ = nullptr;   // Display*
  unsigned long root_ = 0;    // Window
  unsigned long manager_ = 0; // Window, 0 when no manager runs
  long rootBaseMask_ = 0;     // what else this connection selected on the root
  bool focused_ = false;
  bool rootWatchesResources_ = false;
  unsigned long selection_ = 0, settingsAtom_ = 0, managerAtom_ = 0, resourceAtom_ = 0;
  std::optional<XSettingsTable> table_;
  std::optional<double> resourceDpi_;
  DesktopSettings current_;
};

// Puts a small rectangle of a window's SDL surface (whose pixels SDL keeps in the window's
// visual format) on the X window with a plain PutImage and returns without waiting: the request
// carries the pixels, so the surface may be drawn into again at once. SDL's own update waits
// for the server after every put (a round trip, and a wake-up of the program when the reply
// comes), which a caret's blink does not need.
class XPixelWriter {
public:
  XPixelWriter() = default;
  ~XPixelWriter();
  XPixelWriter(const XPixelWriter&) = delete;
  XPixelWriter& operator=(const XPixelWriter&) = delete;
  // False where it cannot (no X11 window, a surface of another layout): the caller then uses
  // SDL's update.
  bool Put(SDL_Window* window, SDL_Surface* surface, int x, int y, int w, int h);
  // Frees the server's resources; called before the window goes.
  void Release();

private:
  void* display_ = nullptr; // Display*
  unsigned long window_ = 0;
  void* gc_ = nullptr;     // GC
  void* visual_ = nullptr; // Visual*
  int depth_ = 0;
  bool failed_ = false;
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
// Whether the window-system message is a key press or release.
bool IsXKeyEvent(const SDL_SysWMmsg& msg);
// True when the root window carries AT_SPI_BUS: an accessibility bus announces itself there.
bool XAccessibilityBusAnnounced(void* display);

} // namespace tvx::platform::sdl
