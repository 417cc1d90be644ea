#include "SdlPlatform.h"

// Xlib's headers last: they define macros (None, Status) that clash with other code.
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tvx::platform::sdl {

namespace {
Key LetterOfKeySym(uint32_t sym) {
  // The Latin letters' keysyms are their ASCII codes.
  if ((sym >= XK_a && sym <= XK_z) || (sym >= XK_A && sym <= XK_Z))
    return LetterKey(static_cast<char32_t>(sym));
  return Key::Unknown;
}
} // namespace

Key LatinLetter(const uint32_t (&groupKeySyms)[4], unsigned activeGroup) {
  if (Key k = LetterOfKeySym(groupKeySyms[activeGroup & 3]); k != Key::Unknown) return k;
  for (uint32_t sym : groupKeySyms)
    if (Key k = LetterOfKeySym(sym); k != Key::Unknown) return k;
  return Key::Unknown;
}

Key ShortcutKey(Key sdlKey, Key xLetter) {
  // SDL's own key codes come from the keymap of the group that was active when it read the
  // keymap; the X event says which key it is now.
  if (xLetter == Key::Unknown) return sdlKey;
  return sdlKey == Key::Unknown || IsLetterKey(sdlKey) ? xLetter : sdlKey;
}

Key XLetterOf(const SDL_SysWMmsg& msg) {
  if (!IsXKeyEvent(msg)) return Key::Unknown;
  const XKeyEvent& key = msg.msg.x11.event.xkey;
  uint32_t syms[4];
  for (int g = 0; g < 4; ++g)
    syms[g] = static_cast<uint32_t>(
        XkbKeycodeToKeysym(key.display, static_cast<KeyCode>(key.keycode), g, 0));
  return LatinLetter(syms, XkbGroupForCoreState(key.state));
}

unsigned XStateOf(const SDL_SysWMmsg& msg) {
  return IsXKeyEvent(msg) ? msg.msg.x11.event.xkey.state : 0;
}

uint16_t ModifiersOfXState(uint16_t sdlMod, SDL_Keycode code, unsigned xState) {
  switch (code) {
  case SDLK_LSHIFT:
  case SDLK_RSHIFT:
  case SDLK_LCTRL:
  case SDLK_RCTRL:
  case SDLK_LALT:
  case SDLK_RALT:
  case SDLK_LGUI:
  case SDLK_RGUI:
  case SDLK_MODE:
    // A modifier's own event: its X state is from before it, SDL's already has it.
    return sdlMod;
  default:
    break;
  }
  // Which side is held only SDL knows; whether one is held the X event says.
  const auto take = [&](uint16_t bits, unsigned mask, uint16_t left) {
    if (!(xState & mask))
      sdlMod &= static_cast<uint16_t>(~bits);
    else if (!(sdlMod & bits))
      sdlMod |= left;
  };
  take(KMOD_SHIFT, ShiftMask, KMOD_LSHIFT);
  take(KMOD_CTRL, ControlMask, KMOD_LCTRL);
  take(KMOD_ALT, Mod1Mask, KMOD_LALT);
  return sdlMod;
}

Key MapKey(SDL_Keycode code) {
  // SDL's key codes of the letters and digits are their ASCII codes.
  if (code >= SDLK_a && code <= SDLK_z) return LetterKey(static_cast<char32_t>(code));
  if (code >= SDLK_0 && code <= SDLK_9) return DigitKey(code - SDLK_0);
  if (code >= SDLK_F1 && code <= SDLK_F12) return FunctionKey(code - SDLK_F1 + 1);
  switch (code) {
  case SDLK_BACKSPACE:
    return Key::Backspace;
  case SDLK_TAB:
    return Key::Tab;
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
    return Key::Enter;
  case SDLK_ESCAPE:
    return Key::Escape;
  case SDLK_SPACE:
    return Key::Space;
  case SDLK_PAGEUP:
    return Key::PageUp;
  case SDLK_PAGEDOWN:
    return Key::PageDown;
  case SDLK_END:
    return Key::End;
  case SDLK_HOME:
    return Key::Home;
  case SDLK_LEFT:
    return Key::Left;
  case SDLK_UP:
    return Key::Up;
  case SDLK_RIGHT:
    return Key::Right;
  case SDLK_DOWN:
    return Key::Down;
  case SDLK_INSERT:
    return Key::Insert;
  case SDLK_DELETE:
    return Key::Delete;
  case SDLK_APPLICATION:
  case SDLK_MENU:
    return Key::Apps;
  case SDLK_LSHIFT:
  case SDLK_RSHIFT:
    return Key::Shift;
  case SDLK_LCTRL:
  case SDLK_RCTRL:
    return Key::Control;
  case SDLK_LALT:
  case SDLK_RALT:
    return Key::Alt;
  default:
    return Key::Unknown;
  }
}

// Lock keys are dropped, which lets Translate's exact comparison for Alt+F4 hold with Num Lock on.
uint32_t MapModifiers(uint16_t mod) {
  uint32_t shift = 0;
  if (mod & KMOD_SHIFT) shift |= ssShift;
  if (mod & KMOD_ALT) shift |= ssAlt;
  if (mod & KMOD_CTRL) shift |= ssCtrl;
  return shift;
}

} // namespace tvx::platform::sdl
