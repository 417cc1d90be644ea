// The Win32 backend's codes in the platform's own terms: virtual keys as keys, and the show
// command the process was started with as a window state.
#include "Win32Platform.h"

namespace tvx::platform::win32 {

Key KeyOfVirtualKey(WPARAM vk) {
  // The letters and the digits of the main keyboard have their ASCII code as virtual key.
  if (vk >= 'A' && vk <= 'Z') return LetterKey(static_cast<char32_t>(vk));
  if (vk >= '0' && vk <= '9') return DigitKey(static_cast<int>(vk - '0'));
  if (vk >= VK_F1 && vk <= VK_F12) return FunctionKey(static_cast<int>(vk - VK_F1) + 1);
  switch (vk) {
  case VK_BACK:
    return Key::Backspace;
  case VK_TAB:
    return Key::Tab;
  case VK_RETURN:
    return Key::Enter;
  case VK_ESCAPE:
    return Key::Escape;
  case VK_SPACE:
    return Key::Space;
  case VK_PRIOR:
    return Key::PageUp;
  case VK_NEXT:
    return Key::PageDown;
  case VK_END:
    return Key::End;
  case VK_HOME:
    return Key::Home;
  case VK_LEFT:
    return Key::Left;
  case VK_UP:
    return Key::Up;
  case VK_RIGHT:
    return Key::Right;
  case VK_DOWN:
    return Key::Down;
  case VK_INSERT:
    return Key::Insert;
  case VK_DELETE:
    return Key::Delete;
  case VK_SHIFT:
  case VK_LSHIFT:
  case VK_RSHIFT:
    return Key::Shift;
  case VK_CONTROL:
  case VK_LCONTROL:
  case VK_RCONTROL:
    return Key::Control;
  case VK_MENU:
  case VK_LMENU:
  case VK_RMENU:
    return Key::Alt;
  case VK_APPS:
    return Key::Apps;
  default:
    return Key::Unknown;
  }
}

Key ShortcutKey(WPARAM vk, LPARAM lParam) {
  // The punctuation keys' and the OEM-specific virtual keys.
  const bool oem = vk == 0 || (vk >= VK_OEM_1 && vk <= VK_OEM_BACKTAB);
  const UINT scan = static_cast<UINT>(lParam >> 16) & 0xFF;
  const bool extended = (lParam & (1 << 24)) != 0;
  if (oem && !extended) {
    static constexpr char kRows[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
    if (scan >= 0x10 && scan < 0x10 + sizeof kRows - 1 && kRows[scan - 0x10] != 0)
      return LetterKey(static_cast<char32_t>(kRows[scan - 0x10]));
  }
  return KeyOfVirtualKey(vk);
}

WindowState WindowStateOfShowCommand(int command) {
  // Only these two start the window in another state; the others (SW_SHOWMINIMIZED of a
  // "start /min" among them) leave the designed state.
  switch (command) {
  case SW_SHOWMAXIMIZED:
    return WindowState::Maximized;
  case SW_SHOWMINNOACTIVE:
    return WindowState::Minimized;
  default:
    return WindowState::Normal;
  }
}

} // namespace tvx::platform::win32
