// The X11 selections (CLIPBOARD and PRIMARY), owned and read by the backend itself on SDL's X
// connection, driven by the event loop: X events come as SDL_SYSWMEVENT, and nothing here waits
// for another program (ICCCM's selection protocol, and the freedesktop clipboard manager's
// SAVE_TARGETS hand-over at exit). Xlib's headers stay in X11Clipboard.cpp.
//
// Reading: a request converts the selection into a property of a window of our own and
// returns; the owner's SelectionNotify (and, for a large text, its INCR pieces) arrive as
// events, and the request machine (ClipboardTransfers) answers the framework once, when the
// text is whole or when the owner has been silent for too long. A request never takes a
// selection: an owner that does not answer leaves it as it was.
//
// Owning: a copy makes the program the CLIPBOARD's owner with a text of its own; every
// requestor is served from it, a text larger than the server takes in one request in INCR
// pieces, for as long as the program owns it. The field's selection is offered as PRIMARY.
#pragma once

#include "platform/ClipboardTransfer.h"
#include "platform/Platform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SDL_SysWMmsg;

namespace tvx::platform::sdl {

class X11Clipboard {
public:
  X11Clipboard();
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Starts serving on the connection (Display*): makes the window of our own that requests
  // and transfers use. False when it cannot.
  bool Attach(void* display);
  bool Attached() const { return display_ != nullptr; }
  // Gives up what the program owns and frees the window (before the connection closes).
  void Detach();

  // See Platform::RequestClipboard. Without a connection the answer (no text) comes at once.
  uint32_t Request(Window* window, ClipboardKind kind, ClipboardQuery query, uint64_t now);
  // A copy: the program owns the CLIPBOARD with this text from now on.
  void SetText(const std::string& utf8);
  // The program's own CLIPBOARD text, while it owns it.
  std::optional<std::string> OwnText() const;
  // The field's selection as PRIMARY (null: withdrawn).
  void Offer(std::function<std::string()> text);

  // An X event from SDL's queue; true when it was the clipboard's own (nothing else needs it).
  bool Handle(const SDL_SysWMmsg& msg, uint64_t now);
  // Ends the requests and the transfers to other programs that have been silent too long.
  void Expire(uint64_t now);
  // When Expire has work next; nullopt while nothing waits.
  std::optional<uint64_t> NextDeadline() const;
  // A window goes: its requests are dropped.
  void Forget(Window* window) { transfers_.Forget(window); }

  // At exit: when the program owns the CLIPBOARD and a clipboard manager runs, the manager
  // is asked to take the text over (SAVE_TARGETS) and served until it says it is done, or
  // for no longer than kHandOverMs.
  void HandOver();

  // Where answers go (queued as events by the backend).
  std::function<void(Event)> OnAnswer;

  // How long an INCR transfer to another program may stand still before it is dropped (the
  // requestor went away without deleting its property).
  static constexpr uint64_t kServeIdleMs = 10000;
  // The longest wait at exit for a clipboard manager to take the text. A manager that works
  // answers as soon as it has read everything (a 100 MB text takes it about a second over a
  // local connection); a manager that hangs keeps the program from ending only this long.
  static constexpr uint64_t kHandOverMs = 5000;

private:
  struct Atoms;
  struct Read;
  struct Serve;
  struct Owned;

  unsigned long TimeNow();
  void NoteTime(const void* xevent);
  // Requestor side.
  void StartRead(Read& r, unsigned long target);
  void OnNotify(const void* xevent, uint64_t now);
  void OnOwnProperty(unsigned long atom, uint64_t now);
  // Reads and deletes a property of our window; nullopt when it is not there. `type` gets its
  // type and `format` its format.
  std::optional<std::string> TakeProperty(unsigned long atom, unsigned long& type, int& format);
  // The size of a property of our window (for INCR: the size it announces), which is then
  // deleted; nullopt when it is not there.
  std::optional<size_t> PeekProperty(unsigned long atom, unsigned long& type);
  void FinishRead(size_t index);
  bool AnswerOwn(uint32_t id, ClipboardKind kind, ClipboardQuery query);
  // Owner side.
  void OnRequest(const void* xevent, uint64_t now);
  bool Convert(Owned& owned, unsigned long requestor, unsigned long target, unsigned long property,
               uint64_t now);
  void WriteData(unsigned long requestor, unsigned long property, unsigned long type,
                 std::shared_ptr<const std::string> data, uint64_t now);
  void OnRequestorProperty(const void* xevent, uint64_t now);
  void EndServe(size_t index);
  Owned* OwnedFor(unsigned long selection);
  std::shared_ptr<const std::string> TextOf(Owned& owned);
  bool Claim(Owned& owned);

  void* display_ = nullptr; // Display*
  unsigned long window_ = 0;
  std::unique_ptr<Atoms> atoms_;
  unsigned long lastTime_ = 0; // the server time of the latest event seen
  size_t chunk_ = 0;           // the largest piece written in one request
  ClipboardTransfers transfers_;
  std::vector<Read> reads_;
  std::vector<Serve> serves_;
  std::unique_ptr<Owned> clipboard_, primary_;
  std::vector<uint64_t> quarantine_; // per property atom: unusable until then (a late owner)
  bool handingOver_ = false;
  bool handedOver_ = false;
};

} // namespace tvx::platform::sdl
