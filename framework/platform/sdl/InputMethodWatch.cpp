#include "InputMethodWatch.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <cstring>

namespace tvx::platform::sdl {

namespace {

constexpr const char* kInputMethodName = "org.freedesktop.IBus";
constexpr const char* kPortalName = "org.freedesktop.portal.IBus";

} // namespace

InputMethodWatch::~InputMethodWatch() {
  Close();
}

void InputMethodWatch::Close() {
  if (auto* c = static_cast<DBusConnection*>(connection_)) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
  connection_ = nullptr;
  fd_ = -1;
}

void InputMethodWatch::Start() {
  if (tried_) return;
  tried_ = true;
  // Without an address libdbus would launch a session bus of its own for the display;
  // "disabled:" is how a program is told that there is none.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address || std::strcmp(address, "disabled:") == 0) return;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!c) {
    dbus_error_free(&error);
    return;
  }
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // Sent without waiting for the answer: the signals follow it on the same connection.
  dbus_bus_add_match(c,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.freedesktop.IBus'",
                     nullptr);
  dbus_bus_add_match(c,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.freedesktop.portal.IBus'",
                     nullptr);
  dbus_connection_flush(c);
  int fd = -1;
  if (!dbus_connection_get_unix_fd(c, &fd) || fd < 0) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return;
  }
  connection_ = c;
  fd_ = fd;
}

InputMethodWatch::Change InputMethodWatch::ChangeOf(const std::string& name,
                                                    const std::string& newOwner) {
  if (name == kPortalName) return newOwner.empty() ? Change::None : Change::PortalStarted;
  if (name != kInputMethodName) return Change::None;
  return newOwner.empty() ? Change::Ended : Change::Started;
}

InputMethodWatch::Change InputMethodWatch::Read() {
  auto* c = static_cast<DBusConnection*>(connection_);
  if (!c) return Change::None;
  Change change = Change::None;
  // Reads what the socket holds without blocking, then takes every whole message.
  dbus_connection_read_write(c, 0);
  while (DBusMessage* m = dbus_connection_pop_message(c)) {
    if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
      const char* name = nullptr;
      const char* oldOwner = nullptr;
      const char* newOwner = nullptr;
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID)) {
        Change c2 = ChangeOf(name, newOwner);
        if (c2 != Change::None) change = c2;
      }
    }
    dbus_message_unref(m);
  }
  // The session bus went away: nothing more to follow.
  if (!dbus_connection_get_is_connected(c)) Close();
  return change;
}

} // namespace tvx::platform::sdl
