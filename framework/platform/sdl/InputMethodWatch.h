// Follows whether the input method (ibus) is running, from the session bus: ibus-daemon owns
// the name org.freedesktop.IBus there while it runs, and the bus tells of every change of a
// name's owner (NameOwnerChanged); likewise of ibus's portal (org.freedesktop.portal.IBus),
// which ibus-daemon starts once it serves. The end of the input method drops a composition under
// way at once; its start again has the backend's ibus client make a new input context. No
// thread, no polling: the connection's descriptor is read in the event loop's wait.
#pragma once

#include <string>

namespace tvx::platform::sdl {

class InputMethodWatch {
public:
  InputMethodWatch() = default;
  ~InputMethodWatch();
  InputMethodWatch(const InputMethodWatch&) = delete;
  InputMethodWatch& operator=(const InputMethodWatch&) = delete;

  // PortalStarted: ibus's portal (org.freedesktop.portal.IBus) has an owner again, which
  // ibus-daemon starts once it serves.
  enum class Change { None, Ended, Started, PortalStarted };

  // Connects to the session bus once (a blocking connection set-up of one round trip). Nothing
  // where the program has no session bus: none is started for it.
  void Start();
  // The descriptor to wait on for reading, or -1.
  int Fd() const { return fd_; }
  // After the descriptor was readable: what became of the input method (the last change when
  // several arrived at once).
  Change Read();

  // The change a NameOwnerChanged signal's arguments tell of the input method's name.
  static Change ChangeOf(const std::string& name, const std::string& newOwner);

private:
  void Close();

  void* connection_ = nullptr; // DBusConnection*
  int fd_ = -1;
  bool tried_ = false;
};

} // namespace tvx::platform::sdl
