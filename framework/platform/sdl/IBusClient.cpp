#include "IBusClient.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tvx::platform::sdl {

namespace {

constexpr const char* kService = "org.freedesktop.IBus";
constexpr const char* kPortalService = "org.freedesktop.portal.IBus";
constexpr const char* kPath = "/org/freedesktop/IBus";
constexpr const char* kInterface = "org.freedesktop.IBus";
constexpr const char* kPortalInterface = "org.freedesktop.IBus.Portal";
constexpr const char* kContextInterface = "org.freedesktop.IBus.InputContext";
// What the context is asked to do for the program: show the composition in the field, and
// follow the focus.
constexpr uint32_t kCapPreeditText = 1u << 0;
constexpr uint32_t kCapFocus = 1u << 3;
// An address file is a few short lines; anything longer is not one.
constexpr size_t kAddressFileLimit = 64 * 1024;

DBusConnection* Conn(void* c) {
  return static_cast<DBusConnection*>(c);
}

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool ReadSmallFile(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[4096];
  out.clear();
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    out.append(buf, n);
    if (out.size() > kAddressFileLimit) {
      std::fclose(f);
      return false;
    }
  }
  std::fclose(f);
  return true;
}

int CountChars(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Steps into a variant that holds a struct whose first member is the type name ibus gives
// its serialised objects; `inside` is left on that name.
bool EnterObject(DBusMessageIter* iter, DBusMessageIter* inside, const char* typeName) {
  if (dbus_message_iter_get_arg_type(iter) != DBUS_TYPE_VARIANT) return false;
  DBusMessageIter variant;
  dbus_message_iter_recurse(iter, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT) return false;
  dbus_message_iter_recurse(&variant, inside);
  if (dbus_message_iter_get_arg_type(inside) != DBUS_TYPE_STRING) return false;
  const char* name = nullptr;
  dbus_message_iter_get_basic(inside, &name);
  return name && std::strcmp(name, typeName) == 0;
}

// Reads and writes what the socket takes now, without blocking. One turn of libdbus does one
// step of the authentication (a line read, or one written): the steps that need no answer from
// the other side are taken at once, a few at most.
void Pump(DBusConnection* c) {
  dbus_connection_read_write(c, 0);
  for (int i = 0; i < 4 && dbus_connection_get_is_connected(c); ++i) {
    if (dbus_connection_get_is_authenticated(c) && !dbus_connection_has_messages_to_send(c)) break;
    dbus_connection_read_write(c, 0);
  }
}

bool NextIs(DBusMessageIter* iter, int type) {
  return dbus_message_iter_next(iter) && dbus_message_iter_get_arg_type(iter) == type;
}

} // namespace

std::optional<IBusText> ReadIBusText(void* iterPtr) {
  auto* iter = static_cast<DBusMessageIter*>(iterPtr);
  DBusMessageIter text;
  // (s name, a{sv} attachments, s text, v attributes)
  if (!EnterObject(iter, &text, "IBusText")) return std::nullopt;
  if (!NextIs(&text, DBUS_TYPE_ARRAY)) return std::nullopt;
  if (!NextIs(&text, DBUS_TYPE_STRING)) return std::nullopt;
  const char* chars = nullptr;
  dbus_message_iter_get_basic(&text, &chars);
  IBusText out;
  out.Text = chars ? chars : "";
  // The attributes are optional for what the program shows: without them, no segment.
  if (!NextIs(&text, DBUS_TYPE_VARIANT)) return out;
  DBusMessageIter list;
  // (s name, a{sv} attachments, av attributes)
  if (!EnterObject(&text, &list, "IBusAttrList")) return out;
  if (!NextIs(&list, DBUS_TYPE_ARRAY) || !NextIs(&list, DBUS_TYPE_ARRAY)) return out;
  const int length = CountChars(out.Text);
  DBusMessageIter attrs;
  dbus_message_iter_recurse(&list, &attrs);
  for (; dbus_message_iter_get_arg_type(&attrs) == DBUS_TYPE_VARIANT;
       dbus_message_iter_next(&attrs)) {
    DBusMessageIter a;
    // (s name, a{sv} attachments, u type, u value, u start, u end)
    if (!EnterObject(&attrs, &a, "IBusAttribute")) continue;
    uint32_t v[4];
    if (!NextIs(&a, DBUS_TYPE_ARRAY)) continue;
    bool ok = true;
    for (auto& x : v) {
      if (!NextIs(&a, DBUS_TYPE_UINT32)) {
        ok = false;
        break;
      }
      dbus_message_iter_get_basic(&a, &x);
    }
    // The segment under conversion is the one ibus gives a background (type 3).
    if (!ok || v[0] != 3) continue;
    int start = static_cast<int>(std::min<uint32_t>(v[2], static_cast<uint32_t>(length)));
    int end = static_cast<int>(std::min<uint32_t>(v[3], static_cast<uint32_t>(length)));
    if (end <= start) continue;
    out.SegmentStart = start;
    out.SegmentLength = end - start;
    break;
  }
  return out;
}

std::string IBusClient::AddressFromFile(const std::string& contents, bool (*alive)(long pid)) {
  std::string address;
  long pid = 0;
  bool hasPid = false;
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = contents.find('\n', pos);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("IBUS_ADDRESS=", 0) == 0) {
      address = line.substr(13);
    } else if (line.rfind("IBUS_DAEMON_PID=", 0) == 0) {
      char* endp = nullptr;
      errno = 0;
      long v = std::strtol(line.c_str() + 16, &endp, 10);
      if (errno == 0 && endp && *endp == '\0' && v > 0) {
        pid = v;
        hasPid = true;
      }
    }
  }
  // The file of a daemon that ended stays behind until the next one writes its own.
  if (hasPid && alive && !alive(pid)) return {};
  return address;
}

std::string IBusClient::AddressFilePath(const std::string& display, const std::string& configHome,
                                        const std::string& machineId, bool wayland) {
  size_t colon = display.rfind(':');
  if (colon == std::string::npos || configHome.empty() || machineId.empty()) return {};
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  if (size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
  if (number.empty() || number.find('/') != std::string::npos ||
      host.find('/') != std::string::npos)
    return {};
  if (host.empty()) host = wayland ? "unix-wayland" : "unix";
  return configHome + "/ibus/bus/" + machineId + "-" + host + "-" + number;
}

IBusClient::~IBusClient() {
  OnLost = nullptr;
  OnKeyAnswer = nullptr;
  Disconnect();
}

bool IBusClient::Connect(uint64_t nowMs) {
  Disconnect();
  // A sandboxed program reaches ibus only through the portal; ibus's own clients go there
  // when IBUS_USE_PORTAL is set at all (whatever its value) or in a Flatpak sandbox.
  struct stat st;
  const bool sandboxed = std::getenv("IBUS_USE_PORTAL") || stat("/.flatpak-info", &st) == 0;
  if (!sandboxed) {
    std::string address;
    if (const char* a = Env("IBUS_ADDRESS")) {
      address = a;
    } else {
      std::string file;
      if (const char* f = Env("IBUS_ADDRESS_FILE")) {
        file = f;
      } else {
        std::string config;
        if (const char* x = Env("XDG_CONFIG_HOME"))
          config = x;
        else if (const char* h = Env("HOME"))
          config = std::string(h) + "/.config";
        char* id = dbus_get_local_machine_id();
        const char* session = Env("XDG_SESSION_TYPE");
        file = AddressFilePath(Env("DISPLAY") ? Env("DISPLAY") : ":0.0", config, id ? id : "",
                               session && std::strcmp(session, "wayland") == 0);
        if (id) dbus_free(id);
      }
      std::string contents;
      // No address file: ibus does not run for this display.
      if (file.empty() || !ReadSmallFile(file, contents)) return false;
      address = AddressFromFile(contents, &ProcessAlive);
    }
    if (address.empty()) return false;
    if (OpenDirect(address)) {
      connectDue_ = nowMs + kConnectPatienceMs;
      return true;
    }
    // ibus runs, but its bus does not answer the program (a sandbox without the socket):
    // its portal may.
  }
  if (!OpenPortal()) return false;
  CreateContext(nowMs);
  return Connected();
}

bool IBusClient::Adopt(void* connection, bool portal) {
  auto* c = static_cast<DBusConnection*>(connection);
  if (!c) return false;
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  int fd = -1;
  if (!dbus_connection_get_unix_fd(c, &fd) || fd < 0) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return false;
  }
  connection_ = c;
  fd_ = fd;
  portal_ = portal;
  service_ = portal ? kPortalService : kService;
  peer_.clear();
  return true;
}

bool IBusClient::OpenDirect(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
  dbus_error_free(&error);
  if (!Adopt(c, false)) return false;
  // ibus's bus takes nothing before Hello's answer: the context is asked for after it.
  DBusMessage* hello =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  Send(hello, &helloSerial_);
  // Starts the authentication; the rest goes on as the descriptor becomes ready.
  Pump(c);
  return Connected();
}

bool IBusClient::OpenPortal() {
  // Without an address libdbus would launch a session bus of its own for the display;
  // "disabled:" is how a program is told that there is none.
  const char* address = Env("DBUS_SESSION_BUS_ADDRESS");
  if (!address || std::strcmp(address, "disabled:") == 0) return false;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* c = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  dbus_error_free(&error);
  if (!Adopt(c, true)) return false;
  // The portal's end (it ends with the daemon it serves) ends the context.
  DBusMessage* m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                DBUS_INTERFACE_DBUS, "AddMatch");
  const char* rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                     "DBus',member='NameOwnerChanged',arg0='org.freedesktop.portal.IBus'";
  if (m) dbus_message_append_args(m, DBUS_TYPE_STRING, &rule, DBUS_TYPE_INVALID);
  Send(m);
  return true;
}

void IBusClient::CreateContext(uint64_t nowMs) {
  DBusMessage* m = dbus_message_new_method_call(
      service_.c_str(), kPath, portal_ ? kPortalInterface : kInterface, "CreateInputContext");
  if (!m) {
    Lost();
    return;
  }
  const char* name = program_invocation_short_name;
  if (!name || !*name) name = "program";
  dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  Send(m, &createSerial_);
  connectDue_ = nowMs + kConnectPatienceMs;
}

void IBusClient::Send(void* message, uint32_t* serial) {
  auto* m = static_cast<DBusMessage*>(message);
  if (!m) return;
  if (connection_) {
    dbus_uint32_t s = 0;
    dbus_connection_send(Conn(connection_), m, &s);
    if (serial) *serial = s;
  }
  dbus_message_unref(m);
}

void* IBusClient::Message(const char* member) const {
  if (icPath_.empty()) return nullptr;
  DBusMessage* m =
      dbus_message_new_method_call(service_.c_str(), icPath_.c_str(), kContextInterface, member);
  return m;
}

void IBusClient::SendSimple(const char* member) {
  if (auto* m = static_cast<DBusMessage*>(Message(member))) {
    dbus_message_set_no_reply(m, TRUE);
    Send(m);
  }
}

void IBusClient::SetFocus(bool in) {
  SendSimple(in ? "FocusIn" : "FocusOut");
}

void IBusClient::Reset() {
  SendSimple("Reset");
}

void IBusClient::SetCursorLocation(int x, int y, int w, int h) {
  auto* m = static_cast<DBusMessage*>(Message("SetCursorLocation"));
  if (!m) return;
  dbus_int32_t v[4] = {x, y, w, h};
  dbus_message_append_args(m, DBUS_TYPE_INT32, &v[0], DBUS_TYPE_INT32, &v[1], DBUS_TYPE_INT32,
                           &v[2], DBUS_TYPE_INT32, &v[3], DBUS_TYPE_INVALID);
  dbus_message_set_no_reply(m, TRUE);
  Send(m);
}

uint32_t IBusClient::ProcessKey(uint32_t keyval, uint32_t keycode, uint32_t state, uint64_t nowMs) {
  if (!Ready() || stalled_) return 0;
  uint32_t id = nextId_++;
  if (nextId_ == 0) nextId_ = 1;
  keys_.push_back({0, id, 0, keyval, keycode, state});
  if (keys_.size() == 1) SendFirstKey(nowMs);
  return id;
}

void IBusClient::SendFirstKey(uint64_t nowMs) {
  // One key at a time, the next once ibus answered the one before: ibus's answers (through
  // its portal above all) do not keep the order of the questions, and an engine that got a
  // key before the one typed earlier would compose something else.
  while (!keys_.empty() && keys_.front().serial == 0) {
    PendingKey& k = keys_.front();
    uint32_t serial = 0;
    if (auto* m = static_cast<DBusMessage*>(Message("ProcessKeyEvent"))) {
      dbus_uint32_t args[3] = {k.keyval, k.keycode, k.state};
      dbus_message_append_args(m, DBUS_TYPE_UINT32, &args[0], DBUS_TYPE_UINT32, &args[1],
                               DBUS_TYPE_UINT32, &args[2], DBUS_TYPE_INVALID);
      Send(m, &serial);
    }
    if (serial != 0) {
      k.serial = serial;
      k.due = nowMs + kKeyPatienceMs;
      return;
    }
    // Not sent (out of memory): the key goes on as it came.
    const uint32_t id = k.id;
    keys_.pop_front();
    if (OnKeyAnswer) OnKeyAnswer(id, false);
  }
}

short IBusClient::PollEvents() const {
  if (!connection_) return 0;
  short events = POLLIN;
  if (dbus_connection_get_is_authenticated(Conn(connection_)) &&
      dbus_connection_has_messages_to_send(Conn(connection_)))
    events |= POLLOUT;
  return events;
}

bool IBusClient::HasIncoming() const {
  return connection_ &&
         dbus_connection_get_dispatch_status(Conn(connection_)) == DBUS_DISPATCH_DATA_REMAINS;
}

void IBusClient::Dispatch(uint64_t nowMs) {
  if (!connection_) return;
  DBusConnection* c = Conn(connection_);
  Pump(c);
  // A message may end the connection (or a handler make a new one): the loop stops there.
  while (connection_ == c) {
    DBusMessage* m = dbus_connection_pop_message(c);
    if (!m) break;
    Handle(m, nowMs);
    dbus_message_unref(m);
  }
  if (connection_ == c && !dbus_connection_get_is_connected(c)) {
    Lost();
  }
}

void IBusClient::Handle(void* message, uint64_t nowMs) {
  auto* m = static_cast<DBusMessage*>(message);
  const int type = dbus_message_get_type(m);
  if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) {
    Lost();
    return;
  }
  const char* sender = dbus_message_get_sender(m);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    const uint32_t serial = dbus_message_get_reply_serial(m);
    const bool error = type == DBUS_MESSAGE_TYPE_ERROR;
    if (serial == 0) return;
    if (serial == helloSerial_) {
      helloSerial_ = 0;
      if (error) {
        Lost();
        return;
      }
      CreateContext(nowMs);
      return;
    }
    if (serial == createSerial_) {
      createSerial_ = 0;
      const char* path = nullptr;
      if (error ||
          !dbus_message_get_args(m, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) ||
          !path) {
        Lost();
        return;
      }
      if (portal_ && sender) peer_ = sender;
      ContextCreated(path);
      return;
    }
    // Any answer says ibus runs again (one to a key that ran out of patience included).
    stalled_ = false;
    if (keys_.empty() || keys_.front().serial != serial) return;
    const uint32_t id = keys_.front().id;
    keys_.pop_front();
    dbus_bool_t handled = FALSE;
    if (!error &&
        !dbus_message_get_args(m, nullptr, DBUS_TYPE_BOOLEAN, &handled, DBUS_TYPE_INVALID))
      handled = FALSE;
    if (OnKeyAnswer) OnKeyAnswer(id, handled != FALSE);
    if (connection_) SendFirstKey(nowMs);
    return;
  }
  if (type != DBUS_MESSAGE_TYPE_SIGNAL) return;
  if (portal_ && dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                              DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
        std::strcmp(name, kPortalService) == 0 && !peer_.empty() && peer_ != newOwner)
      Lost();
    return;
  }
  // The context's own signals, from whoever made it.
  if (icPath_.empty() || !dbus_message_has_path(m, icPath_.c_str()) ||
      !dbus_message_has_interface(m, kContextInterface))
    return;
  if (!peer_.empty() && (!sender || peer_ != sender)) return;
  stalled_ = false;
  DBusMessageIter iter;
  const bool hasArgs = dbus_message_iter_init(m, &iter);
  const char* member = dbus_message_get_member(m);
  if (!member) return;
  if (std::strcmp(member, "CommitText") == 0) {
    if (!hasArgs) return;
    std::optional<IBusText> text = ReadIBusText(&iter);
    if (text && !text->Text.empty() && OnCommit) OnCommit(text->Text);
  } else if (std::strcmp(member, "UpdatePreeditText") == 0 ||
             std::strcmp(member, "UpdatePreeditTextWithMode") == 0) {
    if (!hasArgs) return;
    std::optional<IBusText> text = ReadIBusText(&iter);
    if (!text) return;
    uint32_t cursor = 0;
    dbus_bool_t visible = FALSE;
    if (!NextIs(&iter, DBUS_TYPE_UINT32)) return;
    dbus_message_iter_get_basic(&iter, &cursor);
    if (!NextIs(&iter, DBUS_TYPE_BOOLEAN)) return;
    dbus_message_iter_get_basic(&iter, &visible);
    const int length = CountChars(text->Text);
    int c = static_cast<int>(std::min<uint32_t>(cursor, static_cast<uint32_t>(length)));
    if (OnPreedit) OnPreedit(*text, c, visible != FALSE);
  } else if (std::strcmp(member, "HidePreeditText") == 0) {
    if (OnPreedit) OnPreedit(IBusText{}, 0, false);
  } else if (std::strcmp(member, "ForwardKeyEvent") == 0) {
    dbus_uint32_t keyval = 0, keycode = 0, state = 0;
    if (dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &keyval, DBUS_TYPE_UINT32, &keycode,
                              DBUS_TYPE_UINT32, &state, DBUS_TYPE_INVALID) &&
        OnForwardKey)
      OnForwardKey(keyval, keycode, state);
  }
}

void IBusClient::ContextCreated(const std::string& path) {
  icPath_ = path;
  connectDue_ = 0;
  if (auto* m = static_cast<DBusMessage*>(Message("SetCapabilities"))) {
    dbus_uint32_t caps = kCapPreeditText | kCapFocus;
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &caps, DBUS_TYPE_INVALID);
    dbus_message_set_no_reply(m, TRUE);
    Send(m);
  }
  // The context's signals come to the program, which asks for them on the bus it is on.
  DBusMessage* m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                DBUS_INTERFACE_DBUS, "AddMatch");
  if (m) {
    std::string rule =
        "type='signal',interface='" + std::string(kContextInterface) + "',path='" + icPath_ + "'";
    const char* r = rule.c_str();
    dbus_message_append_args(m, DBUS_TYPE_STRING, &r, DBUS_TYPE_INVALID);
    Send(m);
  }
  if (OnReady) OnReady();
}

std::optional<uint64_t> IBusClient::NextDeadline() const {
  std::optional<uint64_t> due;
  if (connectDue_) due = connectDue_;
  if (!keys_.empty() && keys_.front().serial != 0 && (!due || keys_.front().due < *due))
    due = keys_.front().due;
  return due;
}

void IBusClient::Expire(uint64_t nowMs) {
  if (connectDue_ && nowMs >= connectDue_) {
    Lost();
    return;
  }
  if (keys_.empty() || keys_.front().serial == 0 || keys_.front().due > nowMs) return;
  // ibus did not answer in time: this key and the ones behind it go on as they came, and the
  // keys that follow go straight on until ibus is heard from again.
  stalled_ = true;
  std::deque<PendingKey> keys;
  keys.swap(keys_);
  // What ibus makes of that key when it comes back is dropped: the reset follows the key.
  Reset();
  for (const auto& k : keys)
    if (OnKeyAnswer) OnKeyAnswer(k.id, false);
}

void IBusClient::Disconnect() {
  Lost();
}

void IBusClient::Lost() {
  const bool had = connection_ != nullptr;
  if (auto* c = Conn(connection_)) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
  connection_ = nullptr;
  fd_ = -1;
  icPath_.clear();
  peer_.clear();
  helloSerial_ = createSerial_ = 0;
  connectDue_ = 0;
  stalled_ = false;
  // Every key still with ibus goes on as it came.
  std::deque<PendingKey> keys;
  keys.swap(keys_);
  for (const auto& k : keys)
    if (OnKeyAnswer) OnKeyAnswer(k.id, false);
  if (had && OnLost) OnLost();
}

} // namespace tvx::platform::sdl
