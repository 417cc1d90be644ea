#include "X11Support.h"

#include "rtl/Utf.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace tvx::platform::sdl {

namespace {

int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

// UTF-8 of the character a key symbol stands for: Latin-1 symbols are their own code points,
// and 0x01000000 + c stands for any other code point c. Empty for keys that type nothing.
std::string KeySymText(KeySym sym) {
  uint32_t c = 0;
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
    c = static_cast<uint32_t>(sym);
  else if ((sym & 0xff000000) == 0x01000000)
    c = static_cast<uint32_t>(sym & 0x00ffffff);
  if (c < 0x20 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || c == 0x7f) return {};
  std::string out;
  AppendUtf8(out, c);
  return out;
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

namespace {

std::string SelectionName(Display* display) {
  return "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
}

// A window's property as bytes; nullopt when it cannot be read, is of another format or is
// larger than `maxBytes` (it is then not fetched beyond that).
std::optional<std::vector<uint8_t>> ReadProperty(Display* display, ::Window window, Atom property,
                                                 size_t maxBytes) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status =
      XGetWindowProperty(display, window, property, 0, static_cast<long>(maxBytes / 4), False,
                         AnyPropertyType, &actualType, &format, &count, &after, &data);
  std::optional<std::vector<uint8_t>> result;
  if (status == Success && data && format == 8 && after == 0 && actualType != 0)
    result.emplace(data, data + count);
  if (data) XFree(data);
  return result;
}

constexpr size_t kMaxResourceBytes = 1024 * 1024;

} // namespace

DesktopSettingsWatcher::DesktopSettingsWatcher() = default;
DesktopSettingsWatcher::~DesktopSettingsWatcher() = default;

bool DesktopSettingsWatcher::Attach(SDL_Window* window) {
  Display* display;
  ::Window xwindow;
  if (!X11Handles(window, display, xwindow)) return false;
  display_ = display;
  root_ = DefaultRootWindow(display);
  selection_ = XInternAtom(display, SelectionName(display).c_str(), False);
  settingsAtom_ = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
  managerAtom_ = XInternAtom(display, "MANAGER", False);
  resourceAtom_ = XInternAtom(display, "RESOURCE_MANAGER", False);
  XWindowAttributes attributes{};
  // Whatever else this connection selected on the root window stays selected; SDL's selection
  // of every property change is taken back (see SelectRootEvents).
  if (XGetWindowAttributes(display, root_, &attributes))
    rootBaseMask_ = attributes.your_event_mask & ~PropertyChangeMask;
  SelectRoot(true);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  FindManager();
  ReadResources();
  Recompute();
  return true;
}

void DesktopSettingsWatcher::SelectRoot(bool always) {
  bool watch = focused_ && !manager_;
  if (!always && watch == rootWatchesResources_) return;
  rootWatchesResources_ = watch;
  XSelectInput(static_cast<Display*>(display_), root_,
               rootBaseMask_ | StructureNotifyMask | (watch ? PropertyChangeMask : 0));
}

bool DesktopSettingsWatcher::SetFocused(bool focused) {
  if (!display_ || focused == focused_) return false;
  focused_ = focused;
  // Selected before the read: a change made between the two is heard, not lost.
  SelectRoot();
  if (!focused) return false;
  ReadResources();
  return Recompute();
}

void DesktopSettingsWatcher::FindManager() {
  auto* display = static_cast<Display*>(display_);
  XGrabServer(display);
  manager_ = XGetSelectionOwner(display, selection_);
  if (manager_) XSelectInput(display, manager_, StructureNotifyMask | PropertyChangeMask);
  XUngrabServer(display);
  XFlush(display);
  table_.reset();
  ReadManager();
  // Without a manager the resources count again: read them as they are now.
  if (!manager_) ReadResources();
  SelectRoot();
}

void DesktopSettingsWatcher::ReadManager() {
  if (!manager_) {
    table_.reset();
    return;
  }
  auto* display = static_cast<Display*>(display_);
  // A property that cannot be read (the manager just went away), is too large or does not
  // parse leaves the values as they were.
  if (auto bytes = ReadProperty(display, manager_, settingsAtom_, kMaxXSettingsBytes))
    if (auto table = ParseXSettings(*bytes)) table_ = std::move(*table);
}

void DesktopSettingsWatcher::ReadResources() {
  auto* display = static_cast<Display*>(display_);
  if (auto bytes = ReadProperty(display, root_, resourceAtom_, kMaxResourceBytes))
    resourceDpi_ = ParseXftDpi(std::string(bytes->begin(), bytes->end()));
  else
    resourceDpi_.reset();
}

bool DesktopSettingsWatcher::Recompute() {
  DesktopSettings next = DesktopSettingsFrom(table_ ? &*table_ : nullptr, resourceDpi_);
  if (next == current_) return false;
  current_ = next;
  return true;
}

bool IsXKeyEvent(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return false;
  const int type = msg.msg.x11.event.type;
  return type == KeyPress || type == KeyRelease;
}

bool XKeyEventOf(const SDL_SysWMmsg& msg, atk::KeyEvent& out) {
  if (!IsXKeyEvent(msg)) return false;
  const XEvent& event = msg.msg.x11.event;
  XKeyEvent key = event.xkey; // XLookupString takes it writable
  char bytes[8];
  KeySym sym = NoSymbol;
  XLookupString(&key, bytes, sizeof bytes, &sym, nullptr); // the symbol with Shift and Lock
  out.Press = event.type == KeyPress;
  out.State = key.state;
  out.KeySym = static_cast<uint32_t>(sym);
  out.KeyCode = static_cast<uint16_t>(key.keycode);
  out.Time = static_cast<uint32_t>(key.time);
  out.Text = KeySymText(sym);
  const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
  out.Name = name ? name : "";
  return true;
}

bool DesktopSettingsWatcher::Handle(const SDL_SysWMmsg& msg) {
  if (!display_ || msg.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& e = msg.msg.x11.event;
  switch (e.type) {
  case PropertyNotify:
    if (manager_ && e.xproperty.window == manager_ && e.xproperty.atom == settingsAtom_)
      ReadManager();
    else if (e.xproperty.window == root_ && e.xproperty.atom == resourceAtom_)
      ReadResources();
    else
      return false;
    break;
  case ClientMessage:
    if (e.xclient.window != root_ || e.xclient.message_type != managerAtom_ ||
        static_cast<unsigned long>(e.xclient.data.l[1]) != selection_)
      return false;
    FindManager();
    break;
  case DestroyNotify:
    if (!manager_ || e.xdestroywindow.window != manager_) return false;
    // Back to the defaults, then to whichever manager may already have taken over.
    manager_ = 0;
    table_.reset();
    FindManager();
    break;
  default:
    return false;
  }
  return Recompute();
}

XPixelWriter::~XPixelWriter() {
  Release();
}

void XPixelWriter::Release() {
  if (display_ && gc_) XFreeGC(static_cast<Display*>(display_), static_cast<GC>(gc_));
  gc_ = nullptr;
  display_ = nullptr;
  window_ = 0;
}

bool XPixelWriter::Put(SDL_Window* window, SDL_Surface* surface, int x, int y, int w, int h) {
  if (failed_ || !surface || !surface->pixels) return false;
  if (!display_) {
    Display* display;
    ::Window xwindow;
    if (!X11Handles(window, display, xwindow)) {
      failed_ = true;
      return false;
    }
    // SDL makes a window that draws no OpenGL in the screen's default visual; asking the
    // server for the window's own would cost a round trip. The surface's pixel layout must
    // match the visual's (else SDL's update is used).
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    int depth = DefaultDepth(display, DefaultScreen(display));
    const SDL_PixelFormat* f = surface->format;
    if (f->BytesPerPixel != 4 || (depth != 24 && depth != 32) || f->Rmask != visual->red_mask ||
        f->Gmask != visual->green_mask || f->Bmask != visual->blue_mask) {
      failed_ = true;
      return false;
    }
    display_ = display;
    window_ = xwindow;
    visual_ = visual;
    depth_ = depth;
    gc_ = XCreateGC(display, xwindow, 0, nullptr);
  }
  if (surface->format->BytesPerPixel != 4) return false;
  auto* display = static_cast<Display*>(display_);
  XImage* image =
      XCreateImage(display, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap,
                   0, static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
                   static_cast<unsigned>(surface->h), 32, surface->pitch);
  if (!image) return false;
  XPutImage(display, window_, static_cast<GC>(gc_), image, x, y, x, y, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  image->data = nullptr; // the surface's, not the image's to free
  XDestroyImage(image);
  XFlush(display);
  return true;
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

void SetFrameHints(SDL_Window* window, const WindowFrame& frame) {
  Display* display;
  ::Window xwindow;
  if (!X11Handles(window, display, xwindow)) return;
  // The Motif hints: flags, functions, decorations, input mode, status (format 32, as longs).
  enum : unsigned long {
    kHasFunctions = 1ul << 0,
    kHasDecorations = 1ul << 1,
    kFuncResize = 1ul << 1,
    kFuncMove = 1ul << 2,
    kFuncMinimize = 1ul << 3,
    kFuncMaximize = 1ul << 4,
    kFuncClose = 1ul << 5,
    kDecorBorder = 1ul << 1,
    kDecorResizeHandles = 1ul << 2,
    kDecorTitle = 1ul << 3,
    kDecorMenu = 1ul << 4,
    kDecorMinimize = 1ul << 5,
    kDecorMaximize = 1ul << 6,
  };
  unsigned long functions = kFuncMove;
  unsigned long decorations = 0;
  if (frame.Resizable()) functions |= kFuncResize;
  if (frame.HasSystemMenu()) functions |= kFuncClose;
  if (frame.HasMinimize()) functions |= kFuncMinimize;
  if (frame.HasMaximize()) functions |= kFuncMaximize;
  if (frame.HasCaption()) {
    decorations = kDecorBorder | kDecorTitle;
    if (frame.Resizable()) decorations |= kDecorResizeHandles;
    if (frame.HasSystemMenu()) decorations |= kDecorMenu;
    if (frame.HasMinimize()) decorations |= kDecorMinimize;
    if (frame.HasMaximize()) decorations |= kDecorMaximize;
  }
  long hints[5] = {static_cast<long>(kHasFunctions | kHasDecorations), static_cast<long>(functions),
                   static_cast<long>(decorations), 0, 0};
  Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, xwindow, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom kind = XInternAtom(
      display, frame.IsToolWindow() ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL",
      False);
  XChangeProperty(display, xwindow, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&kind), 1);
  XFlush(display);
}

} // namespace tvx::platform::sdl

namespace tvx::platform::sdl {

void* XDisplayOf(SDL_Window* window) {
  Display* display;
  ::Window xwindow;
  return X11Handles(window, display, xwindow) ? display : nullptr;
}

int XConnectionFd(void* display) {
  return ConnectionNumber(static_cast<Display*>(display));
}

bool XReadyToSleep(void* display) {
  auto* d = static_cast<Display*>(display);
  XFlush(d);
  return XEventsQueued(d, QueuedAlready) == 0;
}

bool XAccessibilityBusAnnounced(void* display) {
  auto* d = static_cast<Display*>(display);
  // Only if the atom exists at all: interning it would leave a trace on every server.
  Atom atom = XInternAtom(d, "AT_SPI_BUS", True);
  if (atom == 0) return false;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 0, False, AnyPropertyType,
                                  &actualType, &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && actualType != 0;
}

} // namespace tvx::platform::sdl
