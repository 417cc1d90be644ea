// The keys the framework knows by name. A closed set: each backend maps its own key codes to it
// (and every key it does not know to Key::Unknown), so nothing above the backends sees a code of
// any one system.
#pragma once

#include <string_view>

namespace tvx::platform {

enum class Key {
  Unknown,
  Backspace,
  Tab,
  Enter,
  Escape,
  Space,
  PageUp,
  PageDown,
  End,
  Home,
  Left,
  Up,
  Right,
  Down,
  Insert,
  Delete,
  Shift,
  Control,
  Alt,
  Apps, // the context-menu key
  // The digits of the main keyboard.
  D0,
  D1,
  D2,
  D3,
  D4,
  D5,
  D6,
  D7,
  D8,
  D9,
  // The letters, by the Latin letter of the key.
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

// The key of a Latin letter, either case ('a' and 'A' give Key::A); Unknown for any other
// character.
Key LetterKey(char32_t letter);
// The key of a digit 0..9 of the main keyboard; Unknown for any other number.
Key DigitKey(int digit);
// The function key F<n> for n in 1..12; Unknown for any other number.
Key FunctionKey(int n);
// Whether the key is one of the letters A..Z.
bool IsLetterKey(Key key);
// The key's name as written in the enumeration ("Tab", "A", "D0", "F10"); "Unknown" for a value
// outside it.
std::string_view KeyName(Key key);

} // namespace tvx::platform
