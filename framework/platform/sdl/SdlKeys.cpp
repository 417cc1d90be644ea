/*
 * Maps SDL's key codes and modifier bits to the framework's, keeping no state, for the key and
 * mouse events that SdlPlatform::Translate builds.
 */
#include "SdlPlatform.h"

namespace tvx::platform::sdl {

Key MapKey(SDL_Keycode code) {
  // Mapped by offset, so A to Z, D0 to D9 and F1 to F12 must stay consecutive in Key: SDLK_c gives
  // Key::A + 2.
  if (code >= SDLK_a && code <= SDLK_z) return static_cast<Key>(int(Key::A) + (code - SDLK_a));
  if (code >= SDLK_0 && code <= SDLK_9) return static_cast<Key>(int(Key::D0) + (code - SDLK_0));
  if (code >= SDLK_F1 && code <= SDLK_F12) return static_cast<Key>(int(Key::F1) + (code - SDLK_F1));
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
  // Punctuation and keypad digits land here; Translate still sends their key events, with
  // Key::Unknown.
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
