// The boundary between the SDL backend and the accessibility module (libtolvanex-atk.so), which
// the backend loads with dlopen once the first frame is on screen. The program itself links
// neither ATK nor GLib nor D-Bus: a machine without the module, or a session without an
// accessibility bus, runs without them.
//
// The module is built from the same sources with the same compiler, so the one entry point is
// looked up by a plain C name and the rest passes as a table of function pointers.
#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <string>

struct pollfd;

namespace tvx::platform {
class Platform;
}

namespace tvx::platform::atk {

constexpr int kModuleVersion = 2;

// One key press or release as the X server reported it to one of the program's windows, before
// the program handles it. Screen readers hear the keyboard this way on X11: the toolkit hands
// each key to ATK's key event listeners (the AT-SPI bridge forwards it to the registry and on
// to the screen reader), which may consume it.
struct KeyEvent {
  bool Press = true;
  uint32_t State = 0;   // the X modifier and button mask at the time of the key
  uint32_t KeySym = 0;  // the key symbol with the modifiers applied ('A' with Shift)
  uint16_t KeyCode = 0; // the hardware key code
  uint32_t Time = 0;    // the X server's time stamp
  std::string Text;     // UTF-8 of the character the key types; empty when it types none
  std::string Name;     // the key symbol's name ("Left", "BackSpace", "a")
};
// Hands a key to the listeners; true when one of them consumed it (the program then ignores it).
using KeyFilterFn = bool (*)(const KeyEvent&);

// What the module gives the backend. The backend's event loop waits on the module's
// descriptors beside its own and lets the module run what became due after each wait; the
// module starts no thread of its own.
struct ModuleExports {
  int Version = 0;
  // Writes the descriptors to wait on into fds (up to `capacity`) and returns how many there
  // are (call again with more room when that is more than `capacity`). Lowers *timeoutMs
  // (-1: none) to the module's own next deadline; 0 when something is due already.
  int (*Prepare)(pollfd* fds, int capacity, int* timeoutMs) = nullptr;
  // After the wait, with the descriptors of the last Prepare and what poll() reported for them.
  void (*Dispatch)(pollfd* fds, int count) = nullptr;
  // The sink the framework announces changes to while assistive technology listens (the
  // desktop's accessibility is switched on and the bridge is connected); null otherwise. A
  // node that is no control of a form (the backend's popup menu) is announced with MenuOpened
  // and stands as a top-level window of the application until MenuClosed or Destroyed.
  AccessibilitySink* (*Sink)() = nullptr;
  // Disconnects from the bus; the module stays loaded (GLib's types cannot be unloaded).
  void (*Shutdown)() = nullptr;
  // Filled by the backend before the call: where the module puts its key filter while at least
  // one key event listener is registered, and null when none is. The backend's key path tests
  // this one pointer, so with nobody listening a key costs a null check.
  KeyFilterFn* KeyFilter = nullptr;
};

} // namespace tvx::platform::atk

// The module's one entry point: fills `out` and starts following the desktop's accessibility
// switch. False when it cannot serve (no session bus); it then prints nothing and holds nothing.
extern "C" bool tvx_atk_start(tvx::platform::Platform* platform,
                              tvx::platform::atk::ModuleExports* out);
using TvxAtkStartFn = decltype(&tvx_atk_start);
#define TVX_ATK_ENTRY "tvx_atk_start"
#define TVX_ATK_MODULE "libtolvanex-atk.so"
