// The backend's own ibus client in the key path (IBusClient.h, HeldInput.h): while a field takes
// text every X key goes to ibus first; its key and text events wait for the answer and go on
// only when ibus did not take the key. ibus's commits and compositions become the same Text and
// Composition events the framework takes from SDL.
#include "SdlPlatform.h"

// Xlib's headers last: they define macros (None, Status) that clash with other code.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>

namespace tvx::platform::sdl {

namespace {

bool DesktopUsesIBus() {
  for (const char* var : {"XMODIFIERS", "GTK_IM_MODULE", "SDL_IM_MODULE", "QT_IM_MODULE"}) {
    const char* v = std::getenv(var);
    if (v && std::strstr(v, "ibus")) return true;
  }
  return false;
}

// The character a keysym types, 0 for none (function keys, dead keys).
uint32_t KeySymChar(uint32_t sym) {
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return sym;
  if ((sym & 0xff000000u) == 0x01000000u) {
    uint32_t cp = sym & 0x00ffffffu;
    if (cp >= 0x20 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff) &&
        !(cp >= 0x7f && cp < 0xa0))
      return cp;
  }
  return 0;
}

std::string Utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

} // namespace

Key KeyOfKeySym(uint32_t sym) {
  if (sym >= XK_a && sym <= XK_z) return MapKey(static_cast<SDL_Keycode>(SDLK_a + (sym - XK_a)));
  if (sym >= XK_A && sym <= XK_Z) return MapKey(static_cast<SDL_Keycode>(SDLK_a + (sym - XK_A)));
  if (sym >= XK_0 && sym <= XK_9) return MapKey(static_cast<SDL_Keycode>(SDLK_0 + (sym - XK_0)));
  if (sym >= XK_F1 && sym <= XK_F12)
    return MapKey(static_cast<SDL_Keycode>(SDLK_F1 + (sym - XK_F1)));
  static const struct {
    uint32_t sym;
    SDL_Keycode code;
  } kKeys[] = {
      {XK_BackSpace, SDLK_BACKSPACE},
      {XK_Tab, SDLK_TAB},
      {XK_Return, SDLK_RETURN},
      {XK_KP_Enter, SDLK_KP_ENTER},
      {XK_Escape, SDLK_ESCAPE},
      {XK_space, SDLK_SPACE},
      {XK_Delete, SDLK_DELETE},
      {XK_Insert, SDLK_INSERT},
      {XK_Home, SDLK_HOME},
      {XK_End, SDLK_END},
      {XK_Left, SDLK_LEFT},
      {XK_Right, SDLK_RIGHT},
      {XK_Up, SDLK_UP},
      {XK_Down, SDLK_DOWN},
      {XK_Prior, SDLK_PAGEUP},
      {XK_Next, SDLK_PAGEDOWN},
      {XK_Menu, SDLK_APPLICATION},
  };
  for (const auto& k : kKeys)
    if (k.sym == sym) return MapKey(k.code);
  return Key::Unknown;
}

std::vector<Event> ForwardedKeyEvents(uint32_t keyval, uint32_t state) {
  std::vector<Event> out;
  Event e;
  const bool release = (state & kIBusReleaseMask) != 0;
  e.type = release ? Event::Type::KeyUp : Event::Type::KeyDown;
  e.key = KeyOfKeySym(keyval);
  if (state & kIBusShiftMask) e.shift |= ssShift;
  if (state & kIBusControlMask) e.shift |= ssCtrl;
  if (state & kIBusMod1Mask) e.shift |= ssAlt;
  out.push_back(e);
  // A forwarded press types its character, as the key itself would have (not with Ctrl or
  // Alt held: a command).
  if (!release && !(state & (kIBusControlMask | kIBusMod1Mask))) {
    if (uint32_t cp = KeySymChar(keyval)) {
      Event t;
      t.type = Event::Type::Text;
      t.text = Utf8Of(cp);
      out.push_back(t);
    }
  }
  return out;
}

void SdlPlatform::StartInputMethod() {
  ibus_.OnKeyAnswer = [this](uint32_t id, bool handled) { held_.Answer(id, handled); };
  ibus_.OnCommit = [this](const std::string& text) {
    SdlWindow* w = InputMethodWindow();
    if (!w || !w->WantsTextInput()) return;
    Event e;
    e.type = Event::Type::Text;
    e.window = w;
    e.text = text;
    held_.Emit(std::move(e));
  };
  ibus_.OnPreedit = [this](const IBusText& text, int cursor, bool visible) {
    SdlWindow* w = InputMethodWindow();
    if (!w) return;
    if (!w->WantsTextInput()) {
      // No field takes text: what ibus composes is dropped as it begins.
      if (visible && !text.Text.empty()) ibus_.Reset();
      return;
    }
    Event e;
    e.type = Event::Type::Composition;
    e.window = w;
    if (visible) {
      e.text = text.Text;
      e.compCursor = cursor;
      e.compSegStart = text.SegmentStart;
      e.compSegLength = text.SegmentLength;
    }
    held_.Emit(std::move(e));
  };
  ibus_.OnForwardKey = [this](uint32_t keyval, uint32_t, uint32_t state) {
    SdlWindow* w = InputMethodWindow();
    if (!w) return;
    for (Event e : ForwardedKeyEvents(keyval, state)) {
      e.window = w;
      held_.Emit(std::move(e));
    }
  };
  ibus_.OnLost = [this]() {
    // The composition ends, dropped, before the keys that waited for ibus go on.
    for (auto* w : windows_) {
      if (!w->WantsTextInput()) continue;
      Event e;
      e.type = Event::Type::Composition;
      e.window = w;
      held_.Emit(e);
    }
    held_.ReleaseAll();
  };
  ibus_.OnReady = [this]() {
    SdlWindow* focused = FromId(SDL_GetWindowID(SDL_GetKeyboardFocus()));
    if (!focused) focused = pointerFocus_;
    if (!focused) return;
    imeWindow_ = focused;
    ibus_.SetFocus(true);
    InputMethodCaret(focused);
  };
  const bool connected = ibus_.Connect(SDL_GetTicks64());
  // ibus's start and end are followed from the session bus, when ibus runs or the desktop
  // names it as its input method.
  if (connected || DesktopUsesIBus()) imeWatch_.Start();
}

SdlWindow* SdlPlatform::InputMethodWindow() const {
  if (imeWindow_) return imeWindow_;
  return FromId(SDL_GetWindowID(SDL_GetKeyboardFocus()));
}

void SdlPlatform::SendKeyToInputMethod(const SDL_SysWMmsg& msg) {
  if (!ibus_.Ready() || !SDL_IsTextInputActive() || !IsXKeyEvent(msg)) return;
  const XKeyEvent& key = msg.msg.x11.event.xkey;
  // Xlib's compose handling delivers its result as a key event without a key code: that is
  // typed text already, not a key for ibus.
  if (key.keycode < 8) return;
  SdlWindow* w = FromXWindow(key.window);
  if (!w || !w->WantsTextInput()) return;
  XKeyEvent copy = key;
  KeySym sym = NoSymbol;
  XLookupString(&copy, nullptr, 0, &sym, nullptr);
  const bool press = key.type == KeyPress;
  // The modifier bits as ibus takes them (the layout group is the keysym's business).
  uint32_t state = key.state & 0xff;
  if (!press) state |= kIBusReleaseMask;
  uint32_t id =
      ibus_.ProcessKey(static_cast<uint32_t>(sym), key.keycode - 8, state, SDL_GetTicks64());
  if (id == 0) return;
  imeWindow_ = w;
  held_.Open(id, press);
}

void SdlPlatform::InputMethodFocus(SdlWindow* w, bool in) {
  if (!ibus_.Ready()) return;
  if (in) {
    imeWindow_ = w;
    ibus_.SetFocus(true);
    InputMethodCaret(w);
  } else if (w == imeWindow_) {
    ibus_.SetFocus(false);
  }
}

void SdlPlatform::InputMethodCaret(SdlWindow* w) {
  if (!ibus_.Ready() || !w || w != InputMethodWindow()) return;
  std::optional<TRectF> caret = w->TextInputRect();
  if (!caret) return;
  // ibus places its candidate list below this rectangle, on the screen, in device pixels.
  const float s = w->Scale();
  TPointF p = w->ClientToScreen({caret->Left, caret->Top});
  int width = std::max(1, static_cast<int>(caret->Width() * s + 0.5f));
  int height = std::max(1, static_cast<int>(caret->Height() * s + 0.5f));
  ibus_.SetCursorLocation(static_cast<int>(p.X), static_cast<int>(p.Y), width, height);
}

void SdlPlatform::InputMethodReset() {
  ibus_.Reset();
}

} // namespace tvx::platform::sdl
