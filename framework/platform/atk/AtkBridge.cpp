// The accessibility module's entry point: follows the desktop's accessibility switch on the
// session bus and connects the AT-SPI bridge while it is on. Everything runs from the program's
// own event loop, which waits on the descriptors of GLib's default main context (where the
// bridge and the session-bus connection below are served) beside the X connection.
//
// The switch is read with libdbus, not GDBus: GDBus serves its connections from a thread of
// its own, libdbus on the main context like the bridge, so the program stays one thread.
#include "AtkModule.h"
#include "AtkNodes.h"

#include "platform/Platform.h"

#include <atk-bridge.h>
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib.h>
#include <poll.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

static_assert(sizeof(GPollFD) == sizeof(pollfd) && offsetof(GPollFD, fd) == offsetof(pollfd, fd) &&
                  offsetof(GPollFD, events) == offsetof(pollfd, events) &&
                  offsetof(GPollFD, revents) == offsetof(pollfd, revents),
              "GLib's GPollFD is struct pollfd on this system");

namespace tvx::platform::atk {

namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

struct Module {
  Platform* platform = nullptr;
  AtkTree* tree = nullptr;
  DBusConnection* session = nullptr;
  bool bridged = false;
  GMainContext* context = nullptr;
  bool prepared = false;
  gint priority = 0;
};

Module g_module;

void Connect(bool enabled) {
  if (enabled == g_module.bridged) return;
  if (enabled) {
    // The bridge reports an unreachable accessibility bus through GLib's log; that is no
    // concern of the person running the program.
    g_module.bridged = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
  } else {
    atk_bridge_adaptor_cleanup();
    g_module.bridged = false;
    g_module.tree->Clear();
  }
}

// Reads a boolean out of a variant (the reply of Get, or an entry of PropertiesChanged).
bool VariantBool(DBusMessageIter* variant, bool& value) {
  if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) return false;
  DBusMessageIter inner;
  dbus_message_iter_recurse(variant, &inner);
  if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_BOOLEAN) return false;
  dbus_bool_t b = FALSE;
  dbus_message_iter_get_basic(&inner, &b);
  value = b != FALSE;
  return true;
}

void StatusReply(DBusPendingCall* pending) {
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  dbus_pending_call_unref(pending);
  if (!reply) return;
  // An error (no accessibility bus on this desktop) leaves accessibility off.
  DBusMessageIter it;
  bool enabled = false;
  if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
      dbus_message_iter_init(reply, &it) && VariantBool(&it, enabled))
    Connect(enabled);
  dbus_message_unref(reply);
}

DBusHandlerResult Signal(DBusMessage* message) {
  if (!dbus_message_is_signal(message, kProperties, "PropertiesChanged") ||
      !dbus_message_has_path(message, kBusPath))
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  DBusMessageIter it;
  if (!dbus_message_iter_init(message, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  const char* iface = nullptr;
  dbus_message_iter_get_basic(&it, &iface);
  if (std::strcmp(iface, kStatusInterface) != 0 || !dbus_message_iter_next(&it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  DBusMessageIter entries;
  dbus_message_iter_recurse(&it, &entries);
  while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    const char* name = nullptr;
    if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
      dbus_message_iter_get_basic(&entry, &name);
      bool enabled = false;
      if (std::strcmp(name, "IsEnabled") == 0 && dbus_message_iter_next(&entry) &&
          VariantBool(&entry, enabled))
        Connect(enabled);
    }
    dbus_message_iter_next(&entries);
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// libdbus calls these from C: nothing may escape them.
void OnStatusReply(DBusPendingCall* pending, void*) {
  try {
    StatusReply(pending);
  } catch (...) {
  }
}

DBusHandlerResult OnSignal(DBusConnection*, DBusMessage* message, void*) {
  try {
    return Signal(message);
  } catch (...) {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
}

// Asks the session bus for the switch (answered later, through the loop) and for its changes.
bool FollowStatus() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!c) {
    dbus_error_free(&error);
    return false;
  }
  // A session bus that goes away must not end the program.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  atspi_dbus_connection_setup_with_g_main(c, g_module.context);
  dbus_connection_add_filter(c, OnSignal, nullptr, nullptr);
  std::string rule = std::string("type='signal',sender='") + kBusName + "',path='" + kBusPath +
                     "',interface='" + kProperties + "',member='PropertiesChanged'";
  dbus_bus_add_match(c, rule.c_str(), nullptr); // no error asked for: not waited on
  DBusMessage* get = dbus_message_new_method_call(kBusName, kBusPath, kProperties, "Get");
  const char* iface = kStatusInterface;
  const char* property = "IsEnabled";
  dbus_message_append_args(get, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &property,
                           DBUS_TYPE_INVALID);
  // The accessibility bus is the desktop's to start; a program does not start it by asking.
  dbus_message_set_auto_start(get, FALSE);
  DBusPendingCall* pending = nullptr;
  if (dbus_connection_send_with_reply(c, get, &pending, DBUS_TIMEOUT_USE_DEFAULT) && pending)
    dbus_pending_call_set_notify(pending, OnStatusReply, nullptr, nullptr);
  dbus_message_unref(get);
  g_module.session = c;
  return true;
}

int Prepare(pollfd* fds, int capacity, int* timeoutMs) {
  if (!g_module.prepared) {
    g_module.prepared = true;
    g_module.priority = 0;
    if (g_main_context_prepare(g_module.context, &g_module.priority)) *timeoutMs = 0;
  }
  gint timeout = -1;
  int n = g_main_context_query(g_module.context, g_module.priority, &timeout,
                               reinterpret_cast<GPollFD*>(fds), capacity);
  if (timeout >= 0 && (*timeoutMs < 0 || timeout < *timeoutMs)) *timeoutMs = timeout;
  return n;
}

void Dispatch(pollfd* fds, int count) {
  if (!g_module.prepared) return;
  // Cleared first: what a dispatched source runs may start a nested loop, which prepares anew.
  g_module.prepared = false;
  if (g_main_context_check(g_module.context, g_module.priority, reinterpret_cast<GPollFD*>(fds),
                           count))
    g_main_context_dispatch(g_module.context);
}

AccessibilitySink* Sink() {
  return g_module.bridged ? g_module.tree : nullptr;
}

void Shutdown() {
  if (g_module.bridged) {
    atk_bridge_adaptor_cleanup(); // removes the bridge's key listener, clearing the filter
    g_module.bridged = false;
  }
  SetKeyFilterSlot(nullptr); // the backend's slot may go before the module
  if (g_module.tree) g_module.tree->Clear();
  if (g_module.session) {
    dbus_connection_close(g_module.session);
    dbus_connection_unref(g_module.session);
    g_module.session = nullptr;
  }
}

} // namespace

} // namespace tvx::platform::atk

extern "C" __attribute__((visibility("default"))) bool
tvx_atk_start(tvx::platform::Platform* platform, tvx::platform::atk::ModuleExports* out) {
  using namespace tvx::platform::atk;
  Module& m = g_module;
  if (m.platform) return false; // once a process
  m.platform = platform;
  m.context = g_main_context_default();
  if (!g_main_context_acquire(m.context)) return false;
  m.tree = new AtkTree(&platform->AccessibleRoot);
  m.tree->Install();
  SetKeyFilterSlot(out->KeyFilter);
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session && *session) {
    if (!FollowStatus()) return false;
  } else {
    // No session bus, but an accessibility bus announced on the display: it is there because
    // assistive technology runs; the bridge finds it through the same announcement.
    Connect(true);
  }
  out->Version = kModuleVersion;
  out->Prepare = Prepare;
  out->Dispatch = Dispatch;
  out->Sink = Sink;
  out->Shutdown = Shutdown;
  return true;
}
