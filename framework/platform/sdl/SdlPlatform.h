// The Linux backend over SDL2. Internal to this folder: the program reaches it only through
// platform/Platform.h and CreatePlatform().
#pragma once

#include "HeldInput.h"
#include "IBusClient.h"
#include "InputMethodWatch.h"
#include "X11Clipboard.h"
#include "X11Support.h"
#include "platform/Platform.h"
#include "platform/atk/AtkModule.h"

#include <SDL.h>
#include <cairo.h>

#include <deque>
#include <vector>

struct pollfd;
struct SDL_SysWMmsg;

namespace tvx::platform::sdl {

class SdlPlatform;

// A top-level window. Everything is painted with Cairo into a buffer of the client's device
// pixels, which is copied to SDL's software window surface (no OpenGL context is made).
class SdlWindow : public Window {
public:
  SdlWindow(SdlPlatform* platform, float scale);
  ~SdlWindow() override;

  void SetFrame(const WindowFrame& frame) override;
  void SetCaption(const std::string& utf8) override;
  void SetBounds(TPointF outerTopLeft, TSizeF clientSize) override;
  TPointF OuterTopLeft() const override;
  TSizeF ClientSize() const override { return logicalSize_; }
  TSizeF OuterSizeFor(TSizeF clientSize) const override;
  float Scale() const override { return scale_; }
  void Show() override;
  void Hide() override;
  bool IsVisible() const override;
  void SetWindowState(WindowState state) override;
  WindowState GetWindowState() const override;
  void Activate() override;
  bool IsActive() const override;
  void Invalidate(const TRectF& rect) override;
  void InvalidateAll() override;
  void SetCursor(Cursor cursor) override;
  void SetIcon(const Bitmap& icon) override;
  // Kept until the program's first frame is on the screen, then decoded and set.
  void SetIconImage(std::span<const uint8_t> png) override;
  // From where the client area is on the screen now (with a window manager's frame around it).
  TPointF ClientToScreen(TPointF p) const override;
  // SDL's text input (and its input method connection) is one for the program: it is on while
  // a window wants it. The caret goes to SDL in the window's device pixels.
  void SetTextInputEnabled(bool on) override;
  void SetTextInputRect(const TRectF& caret) override;
  void EndComposition() override;
  bool WantsTextInput() const { return textInput_; }
  // The caret last given (logical), for the input method.
  std::optional<TRectF> TextInputRect() const { return textInputRect_; }
  // Drops the input method's composition (whoever it was for).
  void ResetInputMethod();

  SDL_Window* Handle() const { return window_; }
  uint32_t Id() const { return id_; }
  bool NeedsPaint() const;
  // Paints the invalid part through OnPaint and shows it; false when there was nothing to do.
  bool Paint();
  // SDL reports a new client size (device pixels).
  void SizeChanged(int width, int height);
  // The desktop's scale changed: the window keeps its logical client size and its outer
  // top-left corner where it is on the screen, and is painted anew at the new scale.
  void SetScale(float scale);
  void ApplyCursor();
  void Detach() { platform_ = nullptr; }
  // The program's first frame is on the screen: the icon is set, and the pointer shape where
  // the pointer is over the window.
  void AfterFirstFrame();

private:
  void ResizeBuffer(int width, int height);
  // A Cairo surface over the pixels of SDL's window surface, made anew when SDL makes that
  // surface anew; nullptr where its layout is not Cairo's (the picture is then drawn into
  // buffer_ and converted).
  cairo_surface_t* DirectTarget(SDL_Surface* surface);
  void Present(SDL_Surface* surface, const TRectI& rect, bool direct);
  // Copies a rectangle of buffer_ into SDL's surface in the surface's layout.
  bool Convert(SDL_Surface* surface, int x, int y, int w, int h);

  SdlPlatform* platform_;
  SDL_Window* window_ = nullptr;
  uint32_t id_ = 0;
  float scale_;
  TSizeF logicalSize_{640, 480};
  TPointF logicalPos_{0, 0};
  int deviceWidth_ = 0, deviceHeight_ = 0;
  int deviceX_ = 0, deviceY_ = 0;     // the outer position last set, device pixels
  cairo_surface_t* target_ = nullptr; // over SDL's window surface (DirectTarget)
  const void* targetPixels_ = nullptr;
  int targetWidth_ = 0, targetHeight_ = 0, targetPitch_ = 0;
  cairo_surface_t* buffer_ = nullptr; // only where SDL's surface is not Cairo's layout
  TRectI dirty_{};
  Cursor cursor_ = Cursor::Arrow;
  std::span<const uint8_t> pendingIcon_; // PNG to set after the first frame
  XPixelWriter writer_;                  // small updates (a caret's blink) without a round trip
  bool textInput_ = false;
  std::optional<TRectF> textInputRect_; // the caret last given, logical
};

class SdlPlatform : public Platform {
public:
  // Throws tvx::Exception when the video system cannot start (no display).
  SdlPlatform();
  ~SdlPlatform() override;

  std::unique_ptr<Window> CreateWindow() override;
  bool PeekEvent(Event& event) override;
  bool WaitEvent(Event& event, int timeoutMs) override;
  void PostQuit() override;
  uint64_t NowMs() override { return SDL_GetTicks64(); }
  // The X11 selections are the backend's own (X11Clipboard); without X11, SDL's clipboard.
  uint32_t RequestClipboard(Window* window, ClipboardKind kind, ClipboardQuery query) override;
  void OfferSelection(std::function<std::string()> text) override;
  std::optional<std::string> GetClipboardText() override;
  void SetClipboardText(const std::string& utf8) override;
  bool HasClipboardText() override;
  void ShowErrorBox(Window* owner, const std::string& title, const std::string& text) override;
  int TrackPopupMenu(Window& owner, TPointF pos, const std::vector<MenuItem>& items) override;
  float DisplayScale() override { return settings_.DisplayScale; }
  DesktopSettings Settings() override { return settings_; }
  // Double clicks are counted by the framework from the desktop's settings.
  bool CountsClicks() override { return false; }
  TRectF ScreenArea() override;
  TRectF DesktopArea() override;
  // SDL puts a window created at SDL_WINDOWPOS_UNDEFINED in the middle of the first display;
  // without a window manager the X server keeps it there. The size is always the program's.
  std::optional<TPointF> SystemWindowPosition(TSizeF outerSize) override;
  std::string PlatformName() override { return "Linux"; }
  OsVersion GetOsVersion() override { return {10, 0}; }
  FontDesc DefaultFont() override { return {"sans-serif", 12}; }
  std::unique_ptr<Bitmap> DecodeImage(std::span<const uint8_t> bytes, int rows = 0) override;
  std::unique_ptr<TextLayout> CreateTextLayout() override;
  std::string ModuleFileName() override;
  AccessibilitySink* Accessibility() override;
  // One inotify descriptor in the wait (SdlFileWatch.cpp).
  std::unique_ptr<FileWatch> WatchFiles(std::function<void()> changed) override;

  // For the windows and the popup menu.
  void Forget(SdlWindow* window);
  // After SDL made a window: the root window's selection is put back as the settings watch
  // wants it.
  void WindowMade();
  SdlWindow* FromId(uint32_t id) const;
  // The pointer shape; nullptr until the first frame is on the screen (AfterFirstFrame).
  SDL_Cursor* SystemCursor(Cursor cursor) const;
  // The program's first frame has been presented.
  bool Presented() const { return presented_; }
  // Turns an SDL event into a framework event; false when it gives none (it may still have an
  // effect, as an exposure invalidates its window).
  bool Translate(const SDL_Event& in, Event& out);
  // Paints the first window that waits for it; reports it as a Paint event.
  bool PaintOne(Event& event);
  // A window waits to be painted and the next event is an X key event (which goes to the key
  // listeners first).
  bool PaintDueBeforeKey() const;
  // True for an SDL key or text event that belongs to an X key event a screen reader's key
  // listener consumed: the program does not see that key (its window's nor the menu's).
  bool KeyConsumed(const SDL_Event& in) const;
  // Keeps an event to be delivered before anything else (used by the popup menu's loop).
  void Defer(Event event) { deferred_.push_back(std::move(event)); }
  // While set (by an open popup menu), clipboard answers go to it first; it returns true for
  // the ones it took.
  std::function<bool(const Event&)> MenuClipboardAnswer;
  // Switches SDL's text input on while a window wants it, off while none does.
  void UpdateTextInput();
  // Frees what an event polled from SDL owns (the text of a long composition).
  static void Release(SDL_Event& raw);
  // Blocks until input may have arrived in SDL's queue or `timeoutMs` (-1: no limit) passed:
  // one poll() on the X connection and the accessibility module's descriptors, after Xlib's
  // and SDL's queues were found empty. Runs what the module finds due. Both loops (the main
  // one and the popup menu's) wait here.
  void WaitForInput(int timeoutMs);

public:
  // One more descriptor in the wait, polled for reading in the same poll() as the X connection
  // (the file watch's inotify descriptor, SdlFileWatch.cpp): `ready` runs from WaitEvent
  // between events once it is readable; -1 removes it.
  void SetWatch(int fd, std::function<void()> ready);
  bool HasWatch() const { return watchFd_ >= 0; }

private:
  bool NextEvent(Event& event, int timeoutMs);
  // Translate for each kind of SDL event: the X events SDL passes on (the clipboard's, the
  // keyboard focus by the pointer, the key listeners', the desktop's settings), window events,
  // keys, committed text (`afterKeyPress`: SDL queued it right after a key press), the input
  // method's composition, the pointer's motion and buttons, and touches.
  bool TranslateSystemEvent(const SDL_Event& in, Event& out);
  bool TranslateWindowEvent(const SDL_Event& in, Event& out);
  bool TranslateKey(const SDL_Event& in, Event& out);
  bool TranslateText(const SDL_Event& in, bool afterKeyPress, Event& out);
  bool TranslateComposition(const SDL_Event& in, Event& out);
  bool TranslateMouseMotion(const SDL_Event& in, Event& out);
  bool TranslateMouseButton(const SDL_Event& in, Event& out);
  bool TranslateTouch(const SDL_Event& in, Event& out);
  // The keyboard while the X focus is PointerRoot (SdlKeyboardFocus.cpp, X11Focus.h): the
  // window of one of the program's X windows; the window a key or text event of SDL's is for
  // (SDL names none while it sees no keyboard focus); an X event that gives a window the
  // keyboard by the pointer, or takes it, as Activated or Deactivated.
  SdlWindow* FromXWindow(unsigned long xwindow) const;
  SdlWindow* KeyTarget(uint32_t windowId) const;
  bool PointerFocusEvent(const SDL_SysWMmsg& msg, Event& out);
  void KeyboardFocusTaken(SdlWindow* w);
  void ForgetKeyboardTarget(SdlWindow* w);
  SdlWindow* pointerFocus_ = nullptr; // has the keyboard by the pointer (SDL sees no focus)
  SdlWindow* keyWindow_ = nullptr;    // the window the last X key event was delivered to
  // Follows the input method from the first frame on where ibus runs or the desktop names it
  // (else from the first composition on) (SdlInputMethod.cpp); its descriptor is waited on
  // with the X connection's.
  void InputMethodChanged(InputMethodWatch::Change change);
  InputMethodWatch imeWatch_;
  // The backend's own ibus client (SdlIBus.cpp): connected after the first frame; every key
  // of a field that takes text goes to it, and waits in held_ for its answer.
  void StartInputMethod();
  void SendKeyToInputMethod(const SDL_SysWMmsg& msg);
  void InputMethodFocus(SdlWindow* w, bool in);
  SdlWindow* InputMethodWindow() const;
  IBusClient ibus_;
  HeldInput held_;
  SdlWindow* imeWindow_ = nullptr; // the window ibus's context serves

public:
  // The caret of a window changed (or the window moved): ibus is told where it is.
  void InputMethodCaret(SdlWindow* w);
  // The field dropped its composition: so does ibus.
  void InputMethodReset();

private:
  // What the first frame does not need, done when the program first has nothing to do after
  // it: the pointer shapes (loading the cursor theme), the windows' icons, the accessibility
  // module.
  void AfterFirstFrame();
  // Loads the accessibility module once, after the first frame (see LoadAccessibility in
  // SdlPlatform.cpp for when it is not even looked for).
  void LoadAccessibility();

  std::vector<SdlWindow*> windows_;
  std::deque<Event> deferred_;
  uint32_t quitEvent_ = 0;
  // Takes up new desktop settings: a new scale goes to every window (each queues Resized).
  void ApplySettings(const DesktopSettings& settings);
  // The program has the keyboard again: the desktop's resources are read anew (a change made
  // while another program had the focus) and followed while the program has it.
  void FollowSettingsWhileFocused();

  DesktopSettings settings_;
  bool x11_ = false;
  X11Clipboard clipboard_;
  uint32_t nextClipboardRequest_ = 1; // without X11: SDL's clipboard, answered at once
  DesktopSettingsWatcher watcher_;
  SDL_Cursor* arrow_ = nullptr;
  SDL_Cursor* ibeam_ = nullptr;
  uint16_t lastKeyMod_ = 0;       // modifiers of the last key press (for the text it produces)
  bool textMayFollowKey_ = false; // the event before was SDL's key press (its text comes next)
  uint64_t lastKeyMs_ = 0;        // when the last key event arrived (see WaitForInput)
  bool inputMethodSeen_ = false;  // an input method has sent a composition (see WaitForInput)
  static constexpr uint64_t kImeAnswerMs = 1000;
  static constexpr int kImeStepMs = 20;

  void* display_ = nullptr;      // SDL's X connection (Display*), from the first window on
  bool presented_ = false;       // a first frame was painted
  bool afterFirstFrame_ = false; // AfterFirstFrame ran
  bool a11yTried_ = false;
  atk::ModuleExports a11y_{}; // filled when the module is loaded and serving
  // The module's key filter while a key event listener is registered, else null (the module
  // sets it). Each X key event comes first as an SDL_SYSWMEVENT, then as SDL's own key and
  // text events; keyConsumed_ says a listener consumed the last one.
  atk::KeyFilterFn keyFilter_ = nullptr;
  bool keyConsumed_ = false;
  Key xLetter_ = Key::Unknown; // the Latin letter of the last X key event (see ShortcutKey)
  bool xKey_ = false;          // the last SDL_SYSWMEVENT was an X key event, whose state is:
  unsigned xState_ = 0;
  std::vector<pollfd> pollFds_;
  int watchFd_ = -1; // SetWatch's descriptor, polled last
  std::function<void()> watchReady_;
  bool watchFired_ = false; // the watch was readable in the last wait
};

// Key and modifier mapping (SdlKeys.cpp).
Key MapKey(SDL_Keycode code);
uint32_t MapModifiers(uint16_t mod);
// Shortcuts go by the physical key whatever layout group is active, as GTK finds them: the
// letter of the active group's keysym (level 1) for the key's X keycode when it is a Latin
// letter, else the first group's that is; Unknown when no group has one. The four keysyms are
// the key's groups 1 to 4 (NoSymbol where the keymap has fewer).
Key LatinLetter(const uint32_t (&groupKeySyms)[4], unsigned activeGroup);
// That letter for the X key event of an SDL_SYSWMEVENT (Unknown for any other event).
Key XLetterOf(const SDL_SysWMmsg& msg);
// The modifier state an X key event carries (0 for any other event).
unsigned XStateOf(const SDL_SysWMmsg& msg);
// A key's SDL modifiers with Shift, Ctrl and Alt as its X event says they were held. SDL keeps
// its own record of the modifiers from their presses and releases, and with keys sent back to
// back (auto-typing through XTest) it can miss a release: the next key would then carry a
// Shift that is no longer down. A modifier key's own event keeps SDL's state.
uint16_t ModifiersOfXState(uint16_t sdlMod, SDL_Keycode code, unsigned xState);
// The key an X keysym stands for (Unknown for keys the framework has no name for), and the
// events of a key ibus hands back (ForwardKeyEvent): the key, and the text a press types.
Key KeyOfKeySym(uint32_t sym);
std::vector<Event> ForwardedKeyEvents(uint32_t keyval, uint32_t state);
// The key a key event stands for: the X event's Latin letter in place of SDL's code where SDL
// knows the key as no key or as a letter (typed text still follows the active layout).
Key ShortcutKey(Key sdlKey, Key xLetter);

} // namespace tvx::platform::sdl
