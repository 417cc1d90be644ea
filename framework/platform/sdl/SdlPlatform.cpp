#include "SdlPlatform.h"

#include "BoxSignals.h"
#include "DisplayLoss.h"
#include "platform/cairo/PangoTextLayout.h"
#include "platform/cairo/PngDecoder.h"
#include "rtl/Exceptions.h"
#include "rtl/Resources.h"
#include "rtl/Utf.h"

#include <SDL_syswm.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tvx::platform {

std::unique_ptr<Platform> CreatePlatform() {
  return std::make_unique<sdl::SdlPlatform>();
}

} // namespace tvx::platform

namespace tvx::platform::sdl {

namespace {

// SDL's message texts end without a newline, but make sure the one-line report stays one line.
std::string OneLine(const char* text) {
  std::string s = text ? text : "";
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return s;
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

} // namespace

SdlPlatform::SdlPlatform() {
  // Software drawing only: no OpenGL context, no accelerated framebuffer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  // Closing the last window is the program's decision (CloseRequest); SDL_QUIT then means a
  // signal (SIGTERM, SIGINT), which the program treats as the end of the session.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A text program has no reason to keep the screen saver away or to bypass the compositor.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A press that comes with the keyboard focus counts like any other: SDL would drop every
  // press read within 10 ms of gaining the focus, which loses the click that activates a
  // window under a click-to-focus window manager, and any click that happens to follow the
  // window's first activation closely (a right click then opened no menu).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // An input method's composition arrives whole (SDL_TEXTEDITING_EXT), not cut at 32 bytes.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // Only real displays: SDL would otherwise fall back to its off-screen driver and run
  // invisibly when there is no display. Wayland is tried only where a compositor is announced
  // (probing it without one prints its own complaint). The choice overrides SDL_VIDEODRIVER
  // in the environment, which SDL otherwise prefers to a hint: "offscreen" or "dummy" there
  // would have the program run unseen instead of reporting that no display is open.
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "x11,wayland" : "x11",
                          SDL_HINT_OVERRIDE);
  // Installed before SDL starts too: SDL restores the handler it found when it shuts down,
  // and an error that arrives late (while the connection closes) must not end the process
  // with a failure code after a clean run.
  IgnoreXProtocolErrors();
  EndOnDisplayLoss();
  // SDL's own ibus code stays out of the key path: the backend's ibus client serves ibus (SDL's
  // keeps an input context that is gone once ibus started again, and offers no call that
  // makes a new one). SDL 2 looks for ibus once, while it starts, in the address file that
  // IBUS_ADDRESS names when it is set: a file with no address in it makes it give up. The
  // variable is put back as it was right after. XIM and the keyboard's compose handling (dead
  // keys) do not depend on it.
  std::optional<std::string> ibusAddress;
  if (const char* a = std::getenv("IBUS_ADDRESS")) ibusAddress = a;
  setenv("IBUS_ADDRESS", "/dev/null", 1);
  const int initFailed = SDL_Init(SDL_INIT_VIDEO);
  if (ibusAddress)
    setenv("IBUS_ADDRESS", ibusAddress->c_str(), 1);
  else
    unsetenv("IBUS_ADDRESS");
  if (initFailed != 0) {
    const char* display = SDL_getenv("DISPLAY");
    std::string where =
        display && *display ? std::string("DISPLAY=") + display : std::string("DISPLAY is not set");
    throw Exception(Format("Cannot open a display: %s (%s)",
                           {OneLine(SDL_GetError()), OneLine(where.c_str())}));
  }
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
    IgnoreXProtocolErrors();
    EndOnDisplayLoss();
    // The desktop's settings are read through SDL's own connection when the first window
    // exists (CreateWindow), before anything asks for them: a second connection opened here
    // just to read them would cost the start its set-up and round trips.
    x11_ = true;
  }
  // Text input is on from the start and stays on: SDL decides at once, for every key it reads,
  // whether the key gives text, so a key typed right after the Tab that focuses a field would
  // lose its text if text input were started only then. Keys compose nothing while no field
  // has the focus all the same: a composition begun for a window that wants no text is dropped
  // at once (see Translate).
  SDL_StartTextInput();
  quitEvent_ = SDL_RegisterEvents(1);
  // The pointer shapes are made after the first frame (AfterFirstFrame).
}

SdlPlatform::~SdlPlatform() {
  // A clipboard manager takes over what the program copied, before the connection closes.
  clipboard_.HandOver();
  clipboard_.Detach();
  if (a11y_.Shutdown) a11y_.Shutdown();
  a11y_ = {};
  for (auto* w : windows_)
    w->Detach();
  if (arrow_) SDL_FreeCursor(arrow_);
  if (ibeam_) SDL_FreeCursor(ibeam_);
  SDL_Quit();
}

std::unique_ptr<Window> SdlPlatform::CreateWindow() {
  auto window = std::make_unique<SdlWindow>(this, settings_.DisplayScale);
  windows_.push_back(window.get());
  if (x11_ && !display_) display_ = XDisplayOf(window->Handle());
  if (display_ && !clipboard_.Attached() && clipboard_.Attach(display_))
    clipboard_.OnAnswer = [this](Event e) {
      if (MenuClipboardAnswer && MenuClipboardAnswer(e)) return;
      Defer(std::move(e));
    };
  // SDL's X connection is reachable only through one of its windows: the settings are read and
  // followed from the first one on. The first window is still hidden, unpainted and not yet
  // sized by its form, so it takes the desktop's scale quietly, with no Resized event; the
  // settings' change is announced only to windows made before (none in the usual start).
  if (x11_ && !watcher_.Attached() && watcher_.Attach(window->Handle()) &&
      !(watcher_.Current() == settings_)) {
    if (windows_.size() == 1) {
      settings_ = watcher_.Current();
      window->SetScale(settings_.DisplayScale);
    } else {
      ApplySettings(watcher_.Current());
      Event e;
      e.type = Event::Type::SettingsChanged;
      Defer(e);
    }
  }
  WindowMade();
  return window;
}

void SdlPlatform::WindowMade() {
  if (watcher_.Attached()) watcher_.SelectRootEvents();
}

void SdlPlatform::FollowSettingsWhileFocused() {
  if (!watcher_.SetFocused(true)) return;
  ApplySettings(watcher_.Current());
  Event e;
  e.type = Event::Type::SettingsChanged;
  Defer(e);
}

void SdlPlatform::ApplySettings(const DesktopSettings& settings) {
  bool rescale = settings.DisplayScale != settings_.DisplayScale;
  settings_ = settings;
  if (!rescale) return;
  for (auto* w : windows_) {
    w->SetScale(settings_.DisplayScale);
    Event e;
    e.type = Event::Type::Resized;
    e.window = w;
    Defer(e);
  }
}

void SdlPlatform::Forget(SdlWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  ForgetKeyboardTarget(window);
  std::erase_if(deferred_, [window](const Event& e) { return e.window == window; });
  held_.Forget(window);
  if (imeWindow_ == window) imeWindow_ = nullptr;
  clipboard_.Forget(window);
  UpdateTextInput();
}

void SdlPlatform::UpdateTextInput() {
  // Starting again while on would reset the input method's context: only a stop (the popup
  // menu's) is undone.
  if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

void SdlPlatform::Release(SDL_Event& raw) {
  if (raw.type == SDL_TEXTEDITING_EXT && raw.editExt.text) {
    SDL_free(raw.editExt.text);
    raw.editExt.text = nullptr;
  }
}

SdlWindow* SdlPlatform::FromId(uint32_t id) const {
  for (auto* w : windows_)
    if (w->Id() == id) return w;
  return nullptr;
}

SDL_Cursor* SdlPlatform::SystemCursor(Cursor cursor) const {
  return cursor == Cursor::IBeam ? ibeam_ : arrow_;
}

bool SdlPlatform::PeekEvent(Event& event) {
  return NextEvent(event, 0);
}

bool SdlPlatform::WaitEvent(Event& event, int timeoutMs) {
  return NextEvent(event, timeoutMs < 0 ? -1 : timeoutMs);
}

bool SdlPlatform::NextEvent(Event& event, int timeoutMs) {
  // Input that waited for the input method's answer, and what the input method produced.
  if (held_.Pop(event)) return true;
  if (!deferred_.empty()) {
    event = std::move(deferred_.front());
    deferred_.pop_front();
    return true;
  }
  uint64_t start = SDL_GetTicks64();
  SDL_Event raw;
  for (;;) {
    // The first frame goes out as soon as a shown window has it ready: what came with showing
    // the window (the focus and its keyboard state, the exposure) is read after it.
    if (!presented_ && PaintOne(event)) {
      presented_ = true;
      return true;
    }
    for (;;) {
      // A key goes to the screen reader's listeners before the program handles it, and their
      // answer takes a round trip over the accessibility bus: a frame that the previous event
      // made (a key press, with its release next) is shown before that wait, not after it.
      // With no listener this is the one null check.
      if (keyFilter_ && PaintDueBeforeKey() && PaintOne(event)) {
        presented_ = true;
        return true;
      }
      if (!SDL_PollEvent(&raw)) break;
      bool got = Translate(raw, event);
      Release(raw);
      if (got && held_.Take(event)) {
        if (held_.Pop(event)) return true;
        continue;
      }
      if (got) return true;
      if (!deferred_.empty()) { // a clipboard answer the event completed
        event = std::move(deferred_.front());
        deferred_.pop_front();
        return true;
      }
    }
    if (held_.Pop(event)) return true;
    // Input first, painting when nothing else waits: many invalidations make one paint.
    if (PaintOne(event)) {
      presented_ = true;
      return true;
    }
    if (!deferred_.empty()) { // queued by the accessibility module's work during the wait
      event = std::move(deferred_.front());
      deferred_.pop_front();
      return true;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      uint64_t elapsed = SDL_GetTicks64() - start;
      if (elapsed >= static_cast<uint64_t>(timeoutMs)) return false;
      wait = static_cast<int>(timeoutMs - elapsed);
    }
    // Start-up does not wait for what the first frame does not need.
    if (presented_ && !afterFirstFrame_) {
      AfterFirstFrame();
      continue;
    }
    if (watchFired_) {
      // The watch's turn comes between events, in the loop that waited (not in a popup menu's
      // loop): the wait ends without an event so that what the function changes is seen by
      // the caller's next turn.
      watchFired_ = false;
      if (auto ready = watchReady_) ready();
      return false;
    }
    WaitForInput(wait);
  }
}

void SdlPlatform::WaitForInput(int timeoutMs) {
  if (!display_) {
    // No X connection (Wayland, or no window yet): SDL's own wait, which blocks likewise.
    // Without an event to fill in, the event stays in the queue.
    if (timeoutMs < 0)
      SDL_WaitEvent(nullptr);
    else
      SDL_WaitEventTimeout(nullptr, timeoutMs);
    return;
  }
  // Xlib's queue is emptied into SDL's, then a wait only when SDL's queue is empty too and
  // Xlib has sent all it holds and read nothing meanwhile.
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
  pollFds_.resize(1);
  int count = 1;
  if (a11y_.Prepare) {
    int capacity = static_cast<int>(pollFds_.capacity()) - 1;
    if (capacity < 8) capacity = 8;
    for (;;) {
      pollFds_.resize(1 + static_cast<size_t>(capacity));
      int extra = a11y_.Prepare(pollFds_.data() + 1, capacity, &timeoutMs);
      if (extra <= capacity) {
        count = 1 + std::max(extra, 0);
        break;
      }
      capacity = extra;
    }
  }
  pollFds_[0] = {XConnectionFd(display_), POLLIN, 0};
  const int a11yCount = count - 1;
  // Once it fired the watch waits for the main loop's turn (a popup menu's loop may wait here
  // meanwhile): its descriptor stays readable until then and is left out.
  const bool watching = watchFd_ >= 0 && !watchFired_;
  if (watching) {
    pollFds_.resize(static_cast<size_t>(count) + 1);
    pollFds_[static_cast<size_t>(count)] = {watchFd_, POLLIN, 0};
    ++count;
  }
  const int imeFd = imeWatch_.Fd();
  if (imeFd >= 0) {
    pollFds_.resize(static_cast<size_t>(count) + 1);
    pollFds_[static_cast<size_t>(count)] = {imeFd, POLLIN, 0};
    ++count;
  }
  const int imeWatchIndex = count - 1;
  // The ibus client's connection: its answers and signals, and its messages to write.
  const int ibusFd = ibus_.Fd();
  const int ibusIndex = count;
  if (ibusFd >= 0) {
    pollFds_.resize(static_cast<size_t>(count) + 1);
    pollFds_[static_cast<size_t>(count)] = {ibusFd, ibus_.PollEvents(), 0};
    ++count;
    if (ibus_.HasIncoming()) timeoutMs = 0;
  }
  if (std::optional<uint64_t> due = ibus_.NextDeadline()) {
    uint64_t now = SDL_GetTicks64();
    int left = *due > now ? static_cast<int>(std::min<uint64_t>(*due - now, 1u << 30)) : 0;
    if (timeoutMs < 0 || left < timeoutMs) timeoutMs = left;
  }
  // A clipboard request or transfer waits for another program: the wait ends when its
  // patience does.
  if (std::optional<uint64_t> due = clipboard_.NextDeadline()) {
    uint64_t now = SDL_GetTicks64();
    int left = *due > now ? static_cast<int>(std::min<uint64_t>(*due - now, 1u << 30)) : 0;
    if (timeoutMs < 0 || left < timeoutMs) timeoutMs = left;
  }
  if (!XReadyToSleep(display_)) timeoutMs = 0;
  // The input method answers over a connection of its own that SDL reads only when it pumps
  // (an answer that comes late, a commit on its own): for a short while after each key, once
  // an input method has shown itself by composing, the wait is cut into short steps so that
  // such answers are shown at once. Without an input method a key costs no extra wake-up, and
  // an idle program always blocks.
  if (inputMethodSeen_ && SDL_IsTextInputActive() && SDL_GetTicks64() - lastKeyMs_ < kImeAnswerMs &&
      (timeoutMs < 0 || timeoutMs > kImeStepMs))
    timeoutMs = kImeStepMs;
  int ready = poll(pollFds_.data(), static_cast<nfds_t>(count), timeoutMs);
  if (ready < 0 && errno != EINTR) {
    // The wait itself failed (it does not with valid descriptors): nothing counts as ready,
    // and the module still gets the turn its Prepare began.
    for (int i = 0; i < count; ++i)
      pollFds_[static_cast<size_t>(i)].revents = 0;
  }
  if (watching && pollFds_[1 + static_cast<size_t>(a11yCount)].revents != 0) watchFired_ = true;
  clipboard_.Expire(SDL_GetTicks64());
  if (a11y_.Dispatch) a11y_.Dispatch(pollFds_.data() + 1, a11yCount);
  if (imeFd >= 0 && pollFds_[static_cast<size_t>(imeWatchIndex)].revents != 0)
    InputMethodChanged(imeWatch_.Read());
  if (ibusFd >= 0 && ibus_.Fd() == ibusFd &&
      (pollFds_[static_cast<size_t>(ibusIndex)].revents != 0 || ibus_.HasIncoming()))
    ibus_.Dispatch(SDL_GetTicks64());
  ibus_.Expire(SDL_GetTicks64());
}

void SdlPlatform::SetWatch(int fd, std::function<void()> ready) {
  watchFd_ = fd;
  watchReady_ = fd >= 0 ? std::move(ready) : nullptr;
  watchFired_ = false;
}

namespace {

// Where the accessibility module may lie: beside the program (the build folder), and in the
// installed library folder (<prefix>/bin/Tolvanex and <prefix>/lib/tolvanex/modules/).
std::vector<std::string> ModuleCandidates() {
  std::vector<std::string> out;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return out;
  auto dir = exe.parent_path();
  out.push_back((dir / TVX_ATK_MODULE).string());
  out.push_back((dir.parent_path() / "lib" / "tolvanex" / "modules" / TVX_ATK_MODULE).string());
  return out;
}

} // namespace

void SdlPlatform::AfterFirstFrame() {
  afterFirstFrame_ = true;
  arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  ibeam_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
  for (auto* w : windows_)
    w->AfterFirstFrame();
  // The fonts of the text layouts made so far (the field's, which the first frame left empty):
  // the first key and the caret's height then find them ready.
  cairo::PrepareTextLayouts();
  LoadAccessibility();
  if (display_) StartInputMethod();
}

void SdlPlatform::LoadAccessibility() {
  a11yTried_ = true;
  if (!display_) return;
  // Without a session bus and without an accessibility bus announced on the display nobody
  // can listen: the module is not even looked for.
  // "disabled:" names no transport: it is how a program is told that there is no session bus
  // and that none is to be started for it.
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool hasSession = session && *session && std::strcmp(session, "disabled:") != 0;
  if (!hasSession && !XAccessibilityBusAnnounced(display_)) return;
  for (const auto& path : ModuleCandidates()) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // A module that does not load (a missing library of its own) leaves the program as it
    // is, silently: accessibility is an addition, never a condition of running.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    auto start = reinterpret_cast<TvxAtkStartFn>(dlsym(handle, TVX_ATK_ENTRY));
    atk::ModuleExports exports;
    exports.KeyFilter = &keyFilter_;
    if (!start || !start(this, &exports) || exports.Version != atk::kModuleVersion) {
      // Kept loaded: a module that registered types with GLib cannot be unloaded safely.
      return;
    }
    a11y_ = exports;
    return;
  }
}

bool SdlPlatform::KeyConsumed(const SDL_Event& in) const {
  switch (in.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP:
  case SDL_TEXTINPUT:
  case SDL_TEXTEDITING:
  case SDL_TEXTEDITING_EXT:
    return keyConsumed_;
  default:
    return false;
  }
}

AccessibilitySink* SdlPlatform::Accessibility() {
  return a11y_.Sink ? a11y_.Sink() : nullptr;
}

bool SdlPlatform::PaintDueBeforeKey() const {
  if (std::none_of(windows_.begin(), windows_.end(),
                   [](const SdlWindow* w) { return w->NeedsPaint(); }))
    return false;
  // What the X connection holds is read first: the release of a key usually comes in while
  // its press is with the listeners.
  SDL_Event next;
  if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
  }
  return next.type == SDL_SYSWMEVENT && next.syswm.msg && IsXKeyEvent(*next.syswm.msg);
}

bool SdlPlatform::PaintOne(Event& event) {
  for (auto* w : windows_) {
    if (w->NeedsPaint()) {
      event = Event{};
      event.type = Event::Type::Paint;
      event.window = w;
      w->Paint();
      return true;
    }
  }
  return false;
}

bool SdlPlatform::Translate(const SDL_Event& in, Event& out) {
  out = Event{};
  // SDL queues the text a key press makes right after the key's own event.
  const bool afterKeyPress = textMayFollowKey_;
  textMayFollowKey_ = false;
  if (in.type == quitEvent_) {
    out.type = Event::Type::AppQuit;
    return true;
  }
  switch (in.type) {
  case SDL_SYSWMEVENT:
    return TranslateSystemEvent(in, out);
  case SDL_QUIT:
    out.type = Event::Type::SessionEnd;
    return true;
  case SDL_WINDOWEVENT:
    return TranslateWindowEvent(in, out);
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    return TranslateKey(in, out);
  case SDL_TEXTINPUT:
    return TranslateText(in, afterKeyPress, out);
  case SDL_TEXTEDITING:
  case SDL_TEXTEDITING_EXT:
    return TranslateComposition(in, out);
  case SDL_MOUSEMOTION:
    return TranslateMouseMotion(in, out);
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
    return TranslateMouseButton(in, out);
  case SDL_FINGERDOWN:
  case SDL_FINGERMOTION:
  case SDL_FINGERUP:
    return TranslateTouch(in, out);
  default:
    return false;
  }
}

bool SdlPlatform::TranslateSystemEvent(const SDL_Event& in, Event& out) {
  // SDL's key and text events of an X key event follow its SDL_SYSWMEVENT directly: the
  // next X event ends what a consumed one swallows.
  keyConsumed_ = false;
  xLetter_ = Key::Unknown;
  xKey_ = false;
  held_.Close();
  if (!in.syswm.msg) return false;
  if (clipboard_.Handle(*in.syswm.msg, SDL_GetTicks64())) return false;
  if (PointerFocusEvent(*in.syswm.msg, out)) return true;
  if (IsXKeyEvent(*in.syswm.msg)) {
    // A key counts for the input method's late answers (see WaitForInput) even when the
    // input method takes it and SDL makes no key event of it.
    lastKeyMs_ = SDL_GetTicks64();
    xLetter_ = XLetterOf(*in.syswm.msg);
    xKey_ = true;
    xState_ = XStateOf(*in.syswm.msg);
    // Before the program handles a key, a screen reader hears it (and may consume it).
    atk::KeyEvent key;
    if (keyFilter_ && XKeyEventOf(*in.syswm.msg, key)) keyConsumed_ = keyFilter_(key);
    // Then the input method (its key events wait for its answer).
    if (!keyConsumed_) SendKeyToInputMethod(*in.syswm.msg);
    return false;
  }
  if (!watcher_.Handle(*in.syswm.msg)) return false;
  ApplySettings(watcher_.Current());
  out.type = Event::Type::SettingsChanged;
  return true;
}

bool SdlPlatform::TranslateWindowEvent(const SDL_Event& in, Event& out) {
  SdlWindow* w = FromId(in.window.windowID);
  if (!w) return false;
  out.window = w;
  switch (in.window.event) {
  case SDL_WINDOWEVENT_CLOSE:
    out.type = Event::Type::CloseRequest;
    return true;
  case SDL_WINDOWEVENT_SHOWN:
  case SDL_WINDOWEVENT_EXPOSED:
    w->InvalidateAll();
    return false;
  case SDL_WINDOWEVENT_SIZE_CHANGED:
    w->SizeChanged(in.window.data1, in.window.data2);
    out.type = Event::Type::Resized;
    return true;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
    out.type = Event::Type::Activated;
    KeyboardFocusTaken(w);
    FollowSettingsWhileFocused();
    InputMethodFocus(w, true);
    return true;
  case SDL_WINDOWEVENT_FOCUS_LOST:
    out.type = Event::Type::Deactivated;
    watcher_.SetFocused(false);
    InputMethodFocus(w, false);
    return true;
  case SDL_WINDOWEVENT_MOVED:
    InputMethodCaret(w);
    return false;
  case SDL_WINDOWEVENT_ENTER:
    w->ApplyCursor();
    return false;
  case SDL_WINDOWEVENT_LEAVE:
    out.type = Event::Type::MouseLeave;
    return true;
  default:
    return false;
  }
}

bool SdlPlatform::TranslateKey(const SDL_Event& in, Event& out) {
  lastKeyMs_ = SDL_GetTicks64();
  if (keyConsumed_) return false;
  SdlWindow* w = KeyTarget(in.key.windowID);
  if (!w) return false;
  out.window = w;
  out.key = ShortcutKey(MapKey(in.key.keysym.sym), xLetter_);
  const uint16_t mod =
      xKey_ ? ModifiersOfXState(in.key.keysym.mod, in.key.keysym.sym, xState_) : in.key.keysym.mod;
  out.shift = MapModifiers(mod);
  out.repeat = in.key.repeat != 0;
  if (in.type == SDL_KEYDOWN) {
    lastKeyMod_ = mod;
    textMayFollowKey_ = true;
    // Alt+F4 closes the window; a window manager usually takes it first, but without one
    // the program has to.
    if (out.key == Key::F4 && out.shift == ssAlt) {
      if (out.repeat) return false;
      out.type = Event::Type::CloseRequest;
      return true;
    }
  }
  out.type = in.type == SDL_KEYDOWN ? Event::Type::KeyDown : Event::Type::KeyUp;
  return true;
}

bool SdlPlatform::TranslateText(const SDL_Event& in, bool afterKeyPress, Event& out) {
  if (keyConsumed_) return false;
  SdlWindow* w = KeyTarget(in.text.windowID);
  if (!w) return false;
  // Ctrl+letter is a command, not text; Ctrl+Alt (AltGr) does type characters. That holds for
  // the text a key press makes (SDL queues it right after the key), not for what an input
  // method commits on its own, which may arrive behind a later Ctrl key.
  if (afterKeyPress && (lastKeyMod_ & KMOD_CTRL) && !(lastKeyMod_ & KMOD_ALT)) return false;
  out.type = Event::Type::Text;
  out.window = w;
  out.text = in.text.text;
  return !out.text.empty();
}

bool SdlPlatform::TranslateComposition(const SDL_Event& in, Event& out) {
  // The composition: its text, the cursor in it, and the span the input method marks
  // (SDL's start and length; a length of 0 marks none). An event of a window that has lost
  // the keyboard (SDL gives none) is left out.
  if (keyConsumed_) return false;
  const bool ext = in.type == SDL_TEXTEDITING_EXT;
  inputMethodSeen_ = true;
  imeWatch_.Start();
  SdlWindow* w = KeyTarget(ext ? in.editExt.windowID : in.edit.windowID);
  if (!w) return false;
  const char* text = ext ? in.editExt.text : in.edit.text;
  if (!w->WantsTextInput()) {
    // No field takes text: the input method's composition is dropped as it begins, so
    // nothing is composed (nor a candidate list opened) for nobody.
    if (text && *text) w->ResetInputMethod();
    return false;
  }
  out.type = Event::Type::Composition;
  out.window = w;
  out.text = text ? text : "";
  int start = ext ? in.editExt.start : in.edit.start;
  int length = ext ? in.editExt.length : in.edit.length;
  out.compCursor = start;
  out.compSegStart = length > 0 ? start : 0;
  out.compSegLength = length > 0 ? length : 0;
  return true;
}

bool SdlPlatform::TranslateMouseMotion(const SDL_Event& in, Event& out) {
  SdlWindow* w = FromId(in.motion.windowID);
  if (!w) return false;
  out.type = Event::Type::MouseMove;
  out.window = w;
  out.pos = {in.motion.x / w->Scale(), in.motion.y / w->Scale()};
  out.shift = MapModifiers(SDL_GetModState());
  return true;
}

bool SdlPlatform::TranslateMouseButton(const SDL_Event& in, Event& out) {
  SdlWindow* w = FromId(in.button.windowID);
  if (!w) return false;
  switch (in.button.button) {
  case SDL_BUTTON_LEFT:
    out.button = MouseButton::Left;
    break;
  case SDL_BUTTON_RIGHT:
    out.button = MouseButton::Right;
    break;
  case SDL_BUTTON_MIDDLE:
    out.button = MouseButton::Middle;
    break;
  default:
    return false;
  }
  out.type = in.type == SDL_MOUSEBUTTONDOWN ? Event::Type::MouseDown : Event::Type::MouseUp;
  out.window = w;
  out.pos = {in.button.x / w->Scale(), in.button.y / w->Scale()};
  // The framework counts double clicks itself, from the desktop's settings.
  out.clicks = 1;
  out.shift = MapModifiers(SDL_GetModState());
  return true;
}

bool SdlPlatform::TranslateTouch(const SDL_Event& in, Event& out) {
  SdlWindow* w = FromId(in.tfinger.windowID);
  if (!w) w = FromId(SDL_GetWindowID(SDL_GetMouseFocus()));
  if (!w) return false;
  // SDL reports touches in fractions of the window's size.
  TSizeF size = w->ClientSize();
  out.type = in.type == SDL_FINGERDOWN ? Event::Type::TouchDown
             : in.type == SDL_FINGERUP ? Event::Type::TouchUp
                                       : Event::Type::TouchMove;
  out.window = w;
  out.pos = {in.tfinger.x * size.Width, in.tfinger.y * size.Height};
  return true;
}

void SdlPlatform::PostQuit() {
  SDL_Event e{};
  e.type = quitEvent_;
  SDL_PushEvent(&e);
}

uint32_t SdlPlatform::RequestClipboard(Window* window, ClipboardKind kind, ClipboardQuery query) {
  if (clipboard_.Attached()) return clipboard_.Request(window, kind, query, SDL_GetTicks64());
  // No X connection of our own (Wayland): SDL's clipboard, read at once; no selection.
  Event e;
  e.type = Event::Type::ClipboardAnswer;
  e.window = window;
  e.request = nextClipboardRequest_++;
  if (nextClipboardRequest_ == 0) nextClipboardRequest_ = 1;
  e.clipboardKind = kind;
  e.clipboardQuery = query;
  if (kind == ClipboardKind::Clipboard && SDL_HasClipboardText()) {
    if (query == ClipboardQuery::HasText) {
      e.available = true;
    } else if (char* text = SDL_GetClipboardText()) {
      e.text = text;
      SDL_free(text);
      e.available = !e.text.empty();
    }
  }
  uint32_t id = e.request;
  Defer(std::move(e));
  return id;
}

void SdlPlatform::OfferSelection(std::function<std::string()> text) {
  clipboard_.Offer(std::move(text));
}

std::optional<std::string> SdlPlatform::GetClipboardText() {
  // Another program's text comes only as an answer (RequestClipboard): what is known at once
  // is the program's own copy.
  if (clipboard_.Attached()) {
    std::optional<std::string> own = clipboard_.OwnText();
    if (own && own->empty()) return std::nullopt;
    return own;
  }
  char* text = SDL_GetClipboardText();
  if (!text) return std::nullopt;
  std::string result = text;
  SDL_free(text);
  if (result.empty()) return std::nullopt;
  return result;
}

void SdlPlatform::SetClipboardText(const std::string& utf8) {
  if (clipboard_.Attached()) {
    clipboard_.SetText(utf8);
    return;
  }
  SDL_SetClipboardText(SanitizeUtf8(utf8).c_str());
  SDL_PumpEvents();
}

bool SdlPlatform::HasClipboardText() {
  return GetClipboardText().has_value();
}

void SdlPlatform::ShowErrorBox(Window* owner, const std::string& title, const std::string& text) {
  // SDL's X11 box misplaces itself when given a parent (it adds the parent's position to a
  // place already in screen coordinates, which can put the box off the screen), so it is shown
  // without one and centred on the screen. It is modal all the same: the program's loop waits
  // until it is dismissed.
  (void)owner;
  std::string t = SanitizeUtf8(title);
  std::string body = SanitizeUtf8(WithoutCarriageReturns(text));
  {
    // The end of the session ends the box; the loop then handles it as usual.
    BoxSignalGuard guard;
    int failed =
        BoxSignalGuard::SignalArrived()
            ? 0
            : SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), body.c_str(), nullptr);
    // SDL runs its box in a process of its own: when that one met the display's end, the
    // program ends here as it would have on its own connection.
    if (failed && DisplayLost()) ReportDisplayLoss();
    if (failed && !BoxSignalGuard::SignalArrived()) {
      // No box could be shown (no fonts for SDL's box, for one): the message still gets out.
      std::fprintf(stderr, "%s: %s\n", t.c_str(), body.c_str());
    }
  }
  // The box ran its own loop; our windows may have been covered.
  for (auto* w : windows_)
    w->InvalidateAll();
}

namespace {
// A display's bounds in logical pixels.
TRectF DisplayArea(int index, float scale) {
  SDL_Rect r;
  if (SDL_GetDisplayBounds(index, &r) != 0) return {};
  return TRectF::FromXYWH(r.x / scale, r.y / scale, r.w / scale, r.h / scale);
}
} // namespace

TRectF SdlPlatform::ScreenArea() {
  return DisplayArea(0, settings_.DisplayScale);
}

TRectF SdlPlatform::DesktopArea() {
  TRectF all = ScreenArea();
  for (int i = 1; i < SDL_GetNumVideoDisplays(); ++i) {
    TRectF r = DisplayArea(i, settings_.DisplayScale);
    if (r.IsEmpty()) continue;
    all = {std::min(all.Left, r.Left), std::min(all.Top, r.Top), std::max(all.Right, r.Right),
           std::max(all.Bottom, r.Bottom)};
  }
  return all;
}

std::optional<TPointF> SdlPlatform::SystemWindowPosition(TSizeF outerSize) {
  TRectF screen = ScreenArea();
  if (screen.IsEmpty()) return std::nullopt;
  // SDL's own rule, in device pixels: x = bounds.x + (bounds.w - w) / 2, likewise y.
  float scale = settings_.DisplayScale;
  int w = static_cast<int>(std::ceil(outerSize.Width * scale - 1e-4f));
  int h = static_cast<int>(std::ceil(outerSize.Height * scale - 1e-4f));
  int bw = static_cast<int>(std::lround(screen.Width() * scale));
  int bh = static_cast<int>(std::lround(screen.Height() * scale));
  return TPointF{screen.Left + static_cast<float>((bw - w) / 2) / scale,
                 screen.Top + static_cast<float>((bh - h) / 2) / scale};
}

std::unique_ptr<Bitmap> SdlPlatform::DecodeImage(std::span<const uint8_t> bytes, int rows) {
  return cairo::DecodePng(bytes, rows);
}

std::unique_ptr<TextLayout> SdlPlatform::CreateTextLayout() {
  return std::make_unique<cairo::PangoTextLayout>();
}

std::string SdlPlatform::ModuleFileName() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("Tolvanex") : path.filename().string();
}

} // namespace tvx::platform::sdl
