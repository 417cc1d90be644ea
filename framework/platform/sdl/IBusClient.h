// The program's own connection to the ibus input method, over D-Bus (libdbus): one input
// context for the program, to which every key goes while a field takes text. It reaches
// ibus the way ibus's own clients do: ibus's bus at its address (IBUS_ADDRESS, or the address
// file ibus-daemon writes for the display under $XDG_CONFIG_HOME/ibus/bus/), or ibus's portal
// on the session bus where the program runs in a sandbox (IBUS_USE_PORTAL, /.flatpak-info)
// or only the portal answers. When ibus ends the context is gone and keys go straight on;
// Connect makes a new connection and context when ibus runs again.
//
// Nothing here blocks on ibus: the connection's set-up, the context's creation and every key
// are messages whose answers come in through the descriptor the event loop waits on, and each
// wait is bounded. The session bus itself (for the portal) is connected to as the program's
// other session-bus users are, in one round trip.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tvx::platform::sdl {

// A text ibus sends (IBusText): the characters, and the span its attributes mark as the
// segment being converted (the first background attribute; length 0 when none). Positions
// count characters.
struct IBusText {
  std::string Text;
  int SegmentStart = 0;
  int SegmentLength = 0;
};

// ibus's key state bits (the X modifier bits, and the release bit).
constexpr uint32_t kIBusShiftMask = 1u << 0;
constexpr uint32_t kIBusControlMask = 1u << 2;
constexpr uint32_t kIBusMod1Mask = 1u << 3;
constexpr uint32_t kIBusReleaseMask = 1u << 30;

class IBusClient {
public:
  IBusClient() = default;
  ~IBusClient();
  IBusClient(const IBusClient&) = delete;
  IBusClient& operator=(const IBusClient&) = delete;

  // How long ibus has to answer a key before it goes on as if ibus had not taken it. Longer
  // than ibus-anthy's first conversion, which loads its dictionary (about 1.5 s here) before
  // it answers; after one key ran out, the keys that follow go straight on (not sent) until
  // ibus is heard from again, so a stopped ibus costs one such wait, not one per key.
  static constexpr uint64_t kKeyPatienceMs = 2000;
  // How long the connection's set-up and the context's creation may take.
  static constexpr uint64_t kConnectPatienceMs = 3000;

  // What the client reports.
  std::function<void(const std::string& text)> OnCommit;
  // The composition: shown with its text and the cursor in it (characters), or hidden.
  std::function<void(const IBusText& text, int cursor, bool visible)> OnPreedit;
  std::function<void(uint32_t keyval, uint32_t keycode, uint32_t state)> OnForwardKey;
  // ibus's answer for a key sent with ProcessKey (handled: ibus took it), also when it did
  // not answer in time (handled false).
  std::function<void(uint32_t id, bool handled)> OnKeyAnswer;
  // The context is gone (ibus ended, or the connection failed): the composition is dropped.
  std::function<void()> OnLost;
  // The context exists: focus and caret are sent again by the owner.
  std::function<void()> OnReady;

  // Connects when ibus shows signs of running (an address, its address file, a sandbox):
  // false when there is nothing to connect to. A connection that exists is dropped first.
  bool Connect(uint64_t nowMs);
  // Drops the connection and the context (ibus ended).
  void Disconnect();
  bool Connected() const { return connection_ != nullptr; }
  bool Ready() const { return !icPath_.empty(); }
  bool ThroughPortal() const { return portal_; }

  // Sends a key; returns its id for OnKeyAnswer, or 0 when there is no context (or ibus did
  // not answer the last key in time) and the key goes straight on.
  uint32_t ProcessKey(uint32_t keyval, uint32_t keycode, uint32_t state, uint64_t nowMs);
  // FocusIn or FocusOut of the context.
  void SetFocus(bool in);
  void Reset();
  // The caret on the screen, device pixels.
  void SetCursorLocation(int x, int y, int w, int h);

  // The descriptor to wait on, the events to wait for (POLLIN, with POLLOUT while messages
  // wait to be written); -1 without a connection.
  int Fd() const { return fd_; }
  short PollEvents() const;
  // Messages already read and waiting to be handled: the wait must not block.
  bool HasIncoming() const;
  // After the wait: reads, writes, and handles what came in.
  void Dispatch(uint64_t nowMs);
  // The next time an answer is due, if one is awaited; Expire handles what ran out.
  std::optional<uint64_t> NextDeadline() const;
  void Expire(uint64_t nowMs);

  // The address ibus's address file gives (its IBUS_ADDRESS= line), empty when it has none
  // or when the daemon it names is known to be gone (IBUS_DAEMON_PID of no process).
  static std::string AddressFromFile(const std::string& contents, bool (*alive)(long pid));
  // The address file for a display ("host:number.screen"), from the config folder and the
  // machine id; empty when the display names no number.
  static std::string AddressFilePath(const std::string& display, const std::string& configHome,
                                     const std::string& machineId, bool wayland);

private:
  void* Message(const char* member) const; // a method call on the context
  void Send(void* message, uint32_t* serial = nullptr);
  void SendSimple(const char* member);
  void Handle(void* message, uint64_t nowMs);
  void ContextCreated(const std::string& path);
  void Lost();
  // Takes a new private connection (ibus's own bus, or the session bus for the portal) as the
  // client's; false, with the connection closed, when it has no descriptor to wait on.
  bool Adopt(void* connection, bool portal); // a DBusConnection*
  bool OpenDirect(const std::string& address);
  bool OpenPortal();
  void CreateContext(uint64_t nowMs);

  void* connection_ = nullptr; // DBusConnection*
  int fd_ = -1;
  bool portal_ = false;
  std::string service_; // the name the context's calls go to
  std::string peer_;    // the unique name that answered (the portal's), empty: any
  std::string icPath_;
  uint32_t helloSerial_ = 0;
  uint32_t createSerial_ = 0;
  uint64_t connectDue_ = 0; // while the set-up is under way
  bool stalled_ = false;    // a key ran out of patience; ibus not heard from since

  // The keys ibus has not answered yet; only the first one is sent (serial not 0).
  struct PendingKey {
    uint32_t serial;
    uint32_t id;
    uint64_t due;
    uint32_t keyval, keycode, state;
  };
  void SendFirstKey(uint64_t nowMs);
  std::deque<PendingKey> keys_;
  uint32_t nextId_ = 1;
};

// The text of an IBusText variant at `iter` (a DBusMessageIter*); nullopt when the value is not
// one (a malformed message).
std::optional<IBusText> ReadIBusText(void* iter);

} // namespace tvx::platform::sdl
