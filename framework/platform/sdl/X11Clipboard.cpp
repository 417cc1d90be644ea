#include "X11Clipboard.h"

#include "rtl/Utf.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace tvx::platform::sdl {

namespace {

// The property atoms our window receives conversions into: one per request under way.
constexpr int kProperties = 8;
// A property atom whose request ran out of patience is not used again for this long: its
// owner may still answer into it.
constexpr uint64_t kQuarantineMs = 30000;
// Properties are fetched in pieces of this many 32-bit units (4 MB), so a large property
// costs its text once more at most in Xlib's reply buffers, not twice.
constexpr long kFetchUnits = 1L << 20;

Display* D(void* display) {
  return static_cast<Display*>(display);
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes)
    AppendUtf8(out, c);
  return out;
}

// STRING is Latin-1: a character beyond it becomes '?'.
std::string Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  char32_t cp = 0;
  while (i < utf8.size()) {
    if (!DecodeUtf8(utf8, i, cp)) cp = '?';
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return out;
}

} // namespace

struct X11Clipboard::Atoms {
  Atom Clipboard, Primary, Targets, Multiple, Timestamp, Incr, Utf8, String, Text, PlainUtf8,
      AtomPair, SaveTargets, Manager, Null, TimeProbe, Save;
  std::array<Atom, kProperties> Props;
};

// A conversion we asked for.
struct X11Clipboard::Read {
  uint32_t Id = 0;
  Atom Selection = 0;
  Atom Target = 0;
  int Property = 0; // index into Atoms::Props
  bool InPieces = false;
  bool Latin1 = false; // the pieces are STRING
  // Asked only whether there is text, and answered, the owner's INCR transfer is read to its
  // end without keeping the pieces, so that the owner finishes (until then).
  bool Drain = false;
  uint64_t DrainDeadline = 0;
  ClipboardQuery Query = ClipboardQuery::Text;
};

// An INCR transfer to another program.
struct X11Clipboard::Serve {
  ::Window Requestor = 0;
  Atom Property = 0;
  Atom Type = 0;
  std::shared_ptr<const std::string> Data;
  size_t Offset = 0;
  bool Finished = false; // the empty piece has been written
  uint64_t Deadline = 0;
};

// A selection the program owns: its text, or the function that gives it.
struct X11Clipboard::Owned {
  Atom Selection = 0;
  bool Owns = false;
  Time Since = 0;
  std::shared_ptr<const std::string> Text;
  std::function<std::string()> Provider;
};

X11Clipboard::X11Clipboard() = default;

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::Attach(void* display) {
  if (!display || display_) return display_ != nullptr;
  Display* d = D(display);
  ::Window root = DefaultRootWindow(d);
  ::Window w = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  if (!w) return false;
  XSelectInput(d, w, PropertyChangeMask);
  atoms_ = std::make_unique<Atoms>();
  const char* names[] = {"CLIPBOARD",
                         "TARGETS",
                         "MULTIPLE",
                         "TIMESTAMP",
                         "INCR",
                         "UTF8_STRING",
                         "TEXT",
                         "text/plain;charset=utf-8",
                         "ATOM_PAIR",
                         "SAVE_TARGETS",
                         "CLIPBOARD_MANAGER",
                         "NULL",
                         "_TVX_TIME",
                         "_TVX_SAVE"};
  Atom got[std::size(names)];
  XInternAtoms(d, const_cast<char**>(names), static_cast<int>(std::size(names)), False, got);
  Atoms& a = *atoms_;
  a.Clipboard = got[0];
  a.Targets = got[1];
  a.Multiple = got[2];
  a.Timestamp = got[3];
  a.Incr = got[4];
  a.Utf8 = got[5];
  a.Text = got[6];
  a.PlainUtf8 = got[7];
  a.AtomPair = got[8];
  a.SaveTargets = got[9];
  a.Manager = got[10];
  a.Null = got[11];
  a.TimeProbe = got[12];
  a.Save = got[13];
  a.Primary = XA_PRIMARY;
  a.String = XA_STRING;
  std::array<std::string, kProperties> propNames;
  char* propPtrs[kProperties];
  for (int i = 0; i < kProperties; ++i) {
    propNames[static_cast<size_t>(i)] = "_TVX_SELECTION_" + std::to_string(i);
    propPtrs[i] = propNames[static_cast<size_t>(i)].data();
  }
  XInternAtoms(d, propPtrs, kProperties, False, a.Props.data());
  quarantine_.assign(kProperties, 0);
  // The largest property change the server takes in one request (without the extension for
  // big requests), less room for the request's own fields.
  long units = XMaxRequestSize(d);
  chunk_ = static_cast<size_t>(std::max(4096L, units * 4 - 1024));
  chunk_ = std::min<size_t>(chunk_, 256 * 1024);
  clipboard_ = std::make_unique<Owned>();
  clipboard_->Selection = a.Clipboard;
  primary_ = std::make_unique<Owned>();
  primary_->Selection = a.Primary;
  display_ = display;
  window_ = w;
  transfers_.OnAnswer = [this](Event e) {
    if (OnAnswer) OnAnswer(std::move(e));
  };
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  XFlush(d);
  return true;
}

void X11Clipboard::Detach() {
  if (!display_) return;
  Display* d = D(display_);
  for (Owned* o : {clipboard_.get(), primary_.get()})
    if (o->Owns && XGetSelectionOwner(d, o->Selection) == window_)
      XSetSelectionOwner(d, o->Selection, None, o->Since);
  for (const Serve& s : serves_)
    XSelectInput(d, s.Requestor, NoEventMask);
  serves_.clear();
  XDestroyWindow(d, window_);
  XFlush(d);
  display_ = nullptr;
  window_ = 0;
}

void X11Clipboard::NoteTime(const void* xevent) {
  const XEvent& e = *static_cast<const XEvent*>(xevent);
  Time t = 0;
  switch (e.type) {
  case KeyPress:
  case KeyRelease:
    t = e.xkey.time;
    break;
  case ButtonPress:
  case ButtonRelease:
    t = e.xbutton.time;
    break;
  case MotionNotify:
    t = e.xmotion.time;
    break;
  case EnterNotify:
  case LeaveNotify:
    t = e.xcrossing.time;
    break;
  case PropertyNotify:
    t = e.xproperty.time;
    break;
  default:
    break;
  }
  if (t != 0) lastTime_ = t;
}

unsigned long X11Clipboard::TimeNow() {
  if (lastTime_ != 0) return lastTime_;
  // No event has told the server's time yet: an empty change of a property of our own window
  // makes the server report it (its PropertyNotify comes back at once).
  Display* d = D(display_);
  XChangeProperty(d, window_, atoms_->TimeProbe, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent e;
  XIfEvent(
      d, &e,
      [](Display*, XEvent* ev, XPointer arg) -> Bool {
        auto* self = reinterpret_cast<X11Clipboard*>(arg);
        return ev->type == PropertyNotify && ev->xproperty.window == self->window_ &&
               ev->xproperty.atom == self->atoms_->TimeProbe;
      },
      reinterpret_cast<XPointer>(this));
  lastTime_ = e.xproperty.time;
  return lastTime_;
}

X11Clipboard::Owned* X11Clipboard::OwnedFor(unsigned long selection) {
  if (!atoms_) return nullptr;
  if (selection == atoms_->Clipboard) return clipboard_.get();
  if (selection == atoms_->Primary) return primary_.get();
  return nullptr;
}

bool X11Clipboard::Claim(Owned& owned) {
  Display* d = D(display_);
  Time t = TimeNow();
  XSetSelectionOwner(d, owned.Selection, window_, t);
  // The server refuses a claim older than the current owner's: only a claim that holds counts.
  owned.Owns = XGetSelectionOwner(d, owned.Selection) == window_;
  owned.Since = t;
  return owned.Owns;
}

void X11Clipboard::SetText(const std::string& utf8) {
  if (!display_) return;
  clipboard_->Text = std::make_shared<const std::string>(SanitizeUtf8(utf8));
  clipboard_->Provider = nullptr;
  Claim(*clipboard_);
}

std::optional<std::string> X11Clipboard::OwnText() const {
  if (!clipboard_ || !clipboard_->Owns || !clipboard_->Text) return std::nullopt;
  return *clipboard_->Text;
}

void X11Clipboard::Offer(std::function<std::string()> text) {
  if (!display_) return;
  Display* d = D(display_);
  if (!text) {
    primary_->Provider = nullptr;
    if (primary_->Owns && XGetSelectionOwner(d, XA_PRIMARY) == window_)
      XSetSelectionOwner(d, XA_PRIMARY, None, TimeNow());
    primary_->Owns = false;
    XFlush(d);
    return;
  }
  primary_->Provider = std::move(text);
  primary_->Text.reset();
  // Claimed once: while the program owns PRIMARY a new selection changes only what it serves.
  if (!primary_->Owns) Claim(*primary_);
  XFlush(d);
}

std::shared_ptr<const std::string> X11Clipboard::TextOf(Owned& owned) {
  if (owned.Provider) return std::make_shared<const std::string>(SanitizeUtf8(owned.Provider()));
  return owned.Text ? owned.Text : std::make_shared<const std::string>();
}

// ---- Requestor side

bool X11Clipboard::AnswerOwn(uint32_t id, ClipboardKind kind, ClipboardQuery query) {
  Owned* owned = kind == ClipboardKind::Clipboard ? clipboard_.get() : primary_.get();
  if (!owned || !owned->Owns) return false;
  std::shared_ptr<const std::string> text = TextOf(*owned);
  if (query == ClipboardQuery::HasText)
    transfers_.AnswerHasText(id, !text->empty());
  else
    transfers_.Answer(id, *text);
  return true;
}

uint32_t X11Clipboard::Request(Window* window, ClipboardKind kind, ClipboardQuery query,
                               uint64_t now) {
  if (!transfers_.OnAnswer)
    transfers_.OnAnswer = [this](Event e) {
      if (OnAnswer) OnAnswer(std::move(e));
    };
  uint32_t id = transfers_.Begin(window, kind, query, now);
  if (!display_) {
    transfers_.Answer(id, std::nullopt);
    return id;
  }
  // The program's own text is answered at once, without a trip through the server.
  if (AnswerOwn(id, kind, query)) return id;
  int free = -1;
  for (int i = 0; i < kProperties && free < 0; ++i) {
    if (quarantine_[static_cast<size_t>(i)] > now) continue;
    if (std::none_of(reads_.begin(), reads_.end(), [i](const Read& r) { return r.Property == i; }))
      free = i;
  }
  if (free < 0) {
    // Every property waits for an owner that does not answer: this request fails at once
    // rather than waiting behind them.
    transfers_.Answer(id, std::nullopt);
    return id;
  }
  Read r;
  r.Id = id;
  r.Selection = kind == ClipboardKind::Clipboard ? atoms_->Clipboard : atoms_->Primary;
  r.Property = free;
  r.Query = query;
  reads_.push_back(r);
  StartRead(reads_.back(), query == ClipboardQuery::HasText ? atoms_->Targets : atoms_->Utf8);
  return id;
}

void X11Clipboard::StartRead(Read& r, unsigned long target) {
  Display* d = D(display_);
  r.Target = target;
  Atom prop = atoms_->Props[static_cast<size_t>(r.Property)];
  XDeleteProperty(d, window_, prop);
  XConvertSelection(d, r.Selection, target, prop, window_, TimeNow());
  XFlush(d);
}

std::optional<std::string> X11Clipboard::TakeProperty(unsigned long atom, unsigned long& type,
                                                      int& format) {
  Display* d = D(display_);
  std::string out;
  long offset = 0;
  type = 0;
  format = 0;
  for (;;) {
    Atom actual = 0;
    int fmt = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window_, atom, offset, kFetchUnits, False, AnyPropertyType, &actual,
                           &fmt, &count, &after, &data) != Success) {
      if (data) XFree(data);
      return std::nullopt;
    }
    if (actual == None) {
      if (data) XFree(data);
      return std::nullopt;
    }
    type = actual;
    format = fmt;
    // Xlib hands 32-bit items as longs.
    size_t unit = fmt == 32 ? sizeof(long) : static_cast<size_t>(fmt / 8);
    size_t bytes = count * unit;
    if (offset == 0) {
      size_t total = bytes + after;
      if (total > ClipboardTransfers::kMaxTextBytes) {
        XFree(data);
        XDeleteProperty(d, window_, atom);
        return std::string(); // too large: taken as empty, the request is refused
      }
      out.reserve(total);
    }
    if (data) out.append(reinterpret_cast<const char*>(data), bytes);
    if (data) XFree(data);
    if (after == 0 || count == 0) break;
    // The offset counts 32-bit units of the property's own bytes.
    offset += static_cast<long>((count * static_cast<unsigned long>(fmt / 8)) / 4);
  }
  XDeleteProperty(d, window_, atom);
  return out;
}

std::optional<size_t> X11Clipboard::PeekProperty(unsigned long atom, unsigned long& type) {
  Display* d = D(display_);
  Atom actual = 0;
  int fmt = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // One unit: the INCR announcement's size, or the first bytes of a text; `after` says the rest.
  int status = XGetWindowProperty(d, window_, atom, 0, 1, False, AnyPropertyType, &actual, &fmt,
                                  &count, &after, &data);
  std::optional<size_t> size;
  if (status == Success && actual != None) {
    type = actual;
    if (actual == atoms_->Incr && data && fmt == 32 && count >= 1)
      size = static_cast<size_t>(std::max(0L, reinterpret_cast<long*>(data)[0]));
    else
      size = static_cast<size_t>(count) * static_cast<size_t>(fmt / 8) + after;
  }
  if (data) XFree(data);
  XDeleteProperty(d, window_, atom);
  XFlush(d);
  return size;
}

void X11Clipboard::FinishRead(size_t index) {
  reads_.erase(reads_.begin() + static_cast<std::ptrdiff_t>(index));
}

void X11Clipboard::OnNotify(const void* xevent, uint64_t now) {
  const XSelectionEvent& e = static_cast<const XEvent*>(xevent)->xselection;
  Atoms& a = *atoms_;
  if (e.requestor != window_) return;
  if (e.selection == a.Manager) {
    // The clipboard manager's answer to the hand-over.
    if (handingOver_) handedOver_ = true;
    return;
  }
  // Which request: by its property, or (a refusal names none) by selection and target.
  size_t index = reads_.size();
  for (size_t i = 0; i < reads_.size(); ++i) {
    const Read& r = reads_[i];
    if (r.InPieces || r.Selection != e.selection) continue;
    if (e.property != None ? a.Props[static_cast<size_t>(r.Property)] == e.property
                           : r.Target == e.target) {
      index = i;
      break;
    }
  }
  if (index == reads_.size()) return; // a late answer to a request given up on
  Read& r = reads_[index];
  const uint32_t id = r.Id;
  const ClipboardQuery query = r.Query;
  auto fallBack = [&]() {
    // The owner has no such form of text: the next one, in the order owners usually offer.
    if (query == ClipboardQuery::Text && r.Target == a.Utf8) {
      transfers_.Touch(id, now);
      StartRead(r, a.PlainUtf8);
    } else if (query == ClipboardQuery::Text && r.Target == a.PlainUtf8) {
      transfers_.Touch(id, now);
      StartRead(r, a.String);
    } else {
      FinishRead(index);
      if (query == ClipboardQuery::HasText)
        transfers_.AnswerHasText(id, false);
      else
        transfers_.Answer(id, std::nullopt);
    }
  };
  if (e.property == None) {
    fallBack();
    return;
  }
  if (query == ClipboardQuery::HasText && r.Target != a.Targets) {
    // Whether the text the owner listed is empty: its size, without reading it.
    unsigned long type = 0;
    std::optional<size_t> size = PeekProperty(e.property, type);
    if (size && type == a.Incr) {
      // Large, in pieces: there is text. The pieces are let through to the end.
      transfers_.AnswerHasText(id, true);
      r.InPieces = true;
      r.Drain = true;
      r.DrainDeadline = now + ClipboardTransfers::kPatienceMs;
      return;
    }
    FinishRead(index);
    transfers_.AnswerHasText(id, size && *size > 0);
    return;
  }
  unsigned long type = 0;
  int format = 0;
  std::optional<std::string> data = TakeProperty(e.property, type, format);
  if (!data) {
    fallBack();
    return;
  }
  if (type == a.Incr) {
    if (r.Query == ClipboardQuery::HasText) {
      // A list of targets in pieces is not worth the trip: treated as text being there.
      FinishRead(index);
      transfers_.AnswerHasText(id, true);
      return;
    }
    // Deleting the property (done by TakeProperty) asks for the first piece.
    size_t hint = 0;
    if (data->size() >= sizeof(long)) {
      long v = 0;
      std::memcpy(&v, data->data(), sizeof(long));
      hint = v > 0 ? static_cast<size_t>(v) : 0;
    }
    r.InPieces = true;
    r.Latin1 = r.Target == a.String;
    transfers_.BeginPieces(id, hint, now);
    return;
  }
  if (r.Query == ClipboardQuery::HasText) {
    std::set<Atom> offered;
    if (format == 32) {
      size_t n = data->size() / sizeof(long);
      for (size_t i = 0; i < n; ++i) {
        long v = 0;
        std::memcpy(&v, data->data() + i * sizeof(long), sizeof(long));
        offered.insert(static_cast<Atom>(v));
      }
    }
    // The owner offers text: whether it is empty is asked next.
    Atom target = None;
    for (Atom t : {a.Utf8, a.PlainUtf8, a.String, a.Text})
      if (target == None && offered.count(t)) target = t;
    if (target == None) {
      FinishRead(index);
      transfers_.AnswerHasText(id, false);
      return;
    }
    transfers_.Touch(id, now);
    StartRead(r, target);
    return;
  }
  if (format != 8 ||
      (type != a.Utf8 && type != a.String && type != a.PlainUtf8 && type != a.Text)) {
    fallBack();
    return;
  }
  std::string text = type == a.String ? Latin1ToUtf8(*data) : std::move(*data);
  data.reset();
  FinishRead(index);
  transfers_.Answer(id, std::move(text));
}

void X11Clipboard::OnOwnProperty(unsigned long atom, uint64_t now) {
  // A new piece of an INCR transfer to us.
  for (size_t i = 0; i < reads_.size(); ++i) {
    Read& r = reads_[i];
    if (!r.InPieces || atoms_->Props[static_cast<size_t>(r.Property)] != atom) continue;
    if (r.Drain) {
      unsigned long type = 0;
      std::optional<size_t> size = PeekProperty(atom, type);
      r.DrainDeadline = now + ClipboardTransfers::kPatienceMs;
      if (size && *size == 0) FinishRead(i);
      return;
    }
    unsigned long type = 0;
    int format = 0;
    std::optional<std::string> piece = TakeProperty(atom, type, format);
    if (!piece) return;
    const uint32_t id = r.Id;
    const bool latin1 = r.Latin1;
    if (piece->empty()) FinishRead(i);
    if (latin1 && !piece->empty())
      transfers_.Piece(id, Latin1ToUtf8(*piece), now);
    else
      transfers_.Piece(id, *piece, now);
    return;
  }
}

// ---- Owner side

void X11Clipboard::WriteData(unsigned long requestor, unsigned long property, unsigned long type,
                             std::shared_ptr<const std::string> data, uint64_t now) {
  Display* d = D(display_);
  // A requestor that asks into a property of the root window is served in one piece: the
  // events of the root window are not the transfer's to select.
  if (data->size() <= chunk_ || requestor == DefaultRootWindow(d)) {
    XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data->data()),
                    static_cast<int>(data->size()));
    return;
  }
  // Larger than one request: INCR. The requestor deletes the property to ask for each piece;
  // its window's property changes come to us from now on.
  XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
  long size = static_cast<long>(std::min<size_t>(data->size(), 0x7FFFFFFF));
  XChangeProperty(d, requestor, property, atoms_->Incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  Serve s;
  s.Requestor = requestor;
  s.Property = property;
  s.Type = type;
  s.Data = std::move(data);
  s.Deadline = now + kServeIdleMs;
  serves_.push_back(std::move(s));
}

bool X11Clipboard::Convert(Owned& owned, unsigned long requestor, unsigned long target,
                           unsigned long property, uint64_t now) {
  Display* d = D(display_);
  Atoms& a = *atoms_;
  if (target == a.Targets) {
    const Atom list[] = {a.Timestamp, a.Targets, a.Multiple, a.SaveTargets,
                         a.Utf8,      a.Text,    a.String,   a.PlainUtf8};
    XChangeProperty(d, requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list),
                    static_cast<int>(std::size(list)));
    return true;
  }
  if (target == a.Timestamp) {
    long t = static_cast<long>(owned.Since);
    XChangeProperty(d, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&t), 1);
    return true;
  }
  if (target == a.SaveTargets) {
    // Asked by a clipboard manager that hands the protocol on: nothing to give but success.
    XChangeProperty(d, requestor, property, a.Null, 32, PropModeReplace, nullptr, 0);
    return true;
  }
  if (target == a.Utf8 || target == a.Text || target == a.PlainUtf8) {
    WriteData(requestor, property, target == a.PlainUtf8 ? a.PlainUtf8 : a.Utf8, TextOf(owned),
              now);
    return true;
  }
  if (target == a.String) {
    WriteData(requestor, property, a.String,
              std::make_shared<const std::string>(Utf8ToLatin1(*TextOf(owned))), now);
    return true;
  }
  return false;
}

void X11Clipboard::OnRequest(const void* xevent, uint64_t now) {
  const XSelectionRequestEvent& e = static_cast<const XEvent*>(xevent)->xselectionrequest;
  Display* d = D(display_);
  Atoms& a = *atoms_;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = d;
  reply.requestor = e.requestor;
  reply.selection = e.selection;
  reply.target = e.target;
  reply.time = e.time;
  reply.property = None;
  Owned* owned = OwnedFor(e.selection);
  // A request from before the program took the selection is refused (ICCCM).
  bool ours = owned && owned->Owns && e.owner == window_ &&
              (e.time == CurrentTime || e.time >= owned->Since);
  // An obsolete requestor names no property: the target is the property.
  Atom property = e.property != None ? e.property : e.target;
  if (ours) {
    if (e.target == a.Multiple) {
      if (e.property != None) {
        int format = 0;
        Atom actual = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, e.requestor, e.property, 0, 1 << 16, False, AnyPropertyType,
                               &actual, &format, &count, &after, &data) == Success &&
            data && format == 32) {
          auto* pairs = reinterpret_cast<long*>(data);
          for (unsigned long i = 0; i + 1 < count; i += 2) {
            Atom t = static_cast<Atom>(pairs[i]);
            Atom p = static_cast<Atom>(pairs[i + 1]);
            if (t == a.Multiple || p == None || !Convert(*owned, e.requestor, t, p, now))
              pairs[i + 1] = None;
          }
          XChangeProperty(d, e.requestor, e.property, actual, 32, PropModeReplace, data,
                          static_cast<int>(count));
          reply.property = e.property;
        }
        if (data) XFree(data);
      }
    } else if (Convert(*owned, e.requestor, e.target, property, now)) {
      reply.property = property;
    }
  }
  XEvent out{};
  out.xselection = reply;
  XSendEvent(d, e.requestor, False, NoEventMask, &out);
  XFlush(d);
}

void X11Clipboard::OnRequestorProperty(const void* xevent, uint64_t now) {
  const XPropertyEvent& e = static_cast<const XEvent*>(xevent)->xproperty;
  if (e.state != PropertyDelete) return;
  Display* d = D(display_);
  for (size_t i = 0; i < serves_.size(); ++i) {
    Serve& s = serves_[i];
    if (s.Requestor != e.window || s.Property != e.atom) continue;
    if (s.Finished) {
      // The requestor took the last (empty) piece.
      EndServe(i);
      return;
    }
    size_t n = std::min(chunk_, s.Data->size() - s.Offset);
    XChangeProperty(d, s.Requestor, s.Property, s.Type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(s.Data->data() + s.Offset),
                    static_cast<int>(n));
    s.Offset += n;
    s.Finished = n == 0;
    s.Deadline = now + kServeIdleMs;
    XFlush(d);
    if (s.Finished) EndServe(i);
    return;
  }
}

void X11Clipboard::EndServe(size_t index) {
  ::Window requestor = serves_[index].Requestor;
  serves_.erase(serves_.begin() + static_cast<std::ptrdiff_t>(index));
  if (std::none_of(serves_.begin(), serves_.end(),
                   [requestor](const Serve& s) { return s.Requestor == requestor; }))
    XSelectInput(D(display_), requestor, NoEventMask);
}

// ---- The loop

bool X11Clipboard::Handle(const SDL_SysWMmsg& msg, uint64_t now) {
  if (!display_ || msg.subsystem != SDL_SYSWM_X11) return false;
  const XEvent& e = msg.msg.x11.event;
  NoteTime(&e);
  switch (e.type) {
  case SelectionRequest:
    if (e.xselectionrequest.owner != window_) return false;
    OnRequest(&e, now);
    return true;
  case SelectionNotify:
    if (e.xselection.requestor != window_) return false;
    OnNotify(&e, now);
    return true;
  case SelectionClear:
    if (e.xselectionclear.window != window_) return false;
    // Another program took the selection: what the program served from goes (transfers
    // under way keep their own copy and finish).
    if (Owned* o = OwnedFor(e.xselectionclear.selection)) {
      o->Owns = false;
      o->Text.reset();
      o->Provider = nullptr;
    }
    return true;
  case PropertyNotify:
    if (e.xproperty.window == window_) {
      if (e.xproperty.state == PropertyNewValue) OnOwnProperty(e.xproperty.atom, now);
      return true;
    }
    if (std::any_of(serves_.begin(), serves_.end(),
                    [&](const Serve& s) { return s.Requestor == e.xproperty.window; })) {
      OnRequestorProperty(&e, now);
      return true;
    }
    return false;
  case DestroyNotify: {
    ::Window gone = e.xdestroywindow.window;
    bool mine = false;
    for (size_t i = serves_.size(); i-- > 0;)
      if (serves_[i].Requestor == gone) {
        serves_.erase(serves_.begin() + static_cast<std::ptrdiff_t>(i));
        mine = true;
      }
    return mine;
  }
  default:
    return false;
  }
}

void X11Clipboard::Expire(uint64_t now) {
  std::vector<uint32_t> expired;
  transfers_.Expire(now, &expired);
  // Drains whose owner stopped sending.
  for (size_t i = reads_.size(); i-- > 0;)
    if (reads_[i].Drain && reads_[i].DrainDeadline <= now) {
      quarantine_[static_cast<size_t>(reads_[i].Property)] = now + kQuarantineMs;
      reads_.erase(reads_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  for (uint32_t id : expired) {
    auto it =
        std::find_if(reads_.begin(), reads_.end(), [id](const Read& r) { return r.Id == id; });
    if (it == reads_.end()) continue;
    // The owner may still answer into the property: it is left alone for a while.
    quarantine_[static_cast<size_t>(it->Property)] = now + kQuarantineMs;
    if (display_)
      XDeleteProperty(D(display_), window_, atoms_->Props[static_cast<size_t>(it->Property)]);
    reads_.erase(it);
  }
  for (size_t i = serves_.size(); i-- > 0;)
    if (serves_[i].Deadline <= now) EndServe(i);
}

std::optional<uint64_t> X11Clipboard::NextDeadline() const {
  std::optional<uint64_t> next = transfers_.NextDeadline();
  for (const Serve& s : serves_)
    if (!next || s.Deadline < *next) next = s.Deadline;
  for (const Read& r : reads_)
    if (r.Drain && (!next || r.DrainDeadline < *next)) next = r.DrainDeadline;
  return next;
}

void X11Clipboard::HandOver() {
  if (!display_ || !clipboard_->Owns) return;
  Display* d = D(display_);
  Atoms& a = *atoms_;
  if (XGetSelectionOwner(d, a.Clipboard) != window_) return;
  if (XGetSelectionOwner(d, a.Manager) == None) return;
  // The targets the manager is to keep.
  const Atom keep[] = {a.Utf8, a.PlainUtf8, a.String, a.Text};
  XChangeProperty(d, window_, a.Save, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(keep), static_cast<int>(std::size(keep)));
  XConvertSelection(d, a.Manager, a.SaveTargets, a.Save, window_, TimeNow());
  XFlush(d);
  handingOver_ = true;
  handedOver_ = false;
  const uint64_t start = SDL_GetTicks64();
  // The program is ending: the events are read here directly, and only the selections' are
  // acted on, until the manager says it has the text or the bound passes.
  while (!handedOver_) {
    uint64_t elapsed = SDL_GetTicks64() - start;
    if (elapsed >= kHandOverMs) break;
    if (XPending(d) == 0) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(kHandOverMs - elapsed)) <= 0) continue;
      if (XPending(d) == 0) continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    SDL_SysWMmsg msg{};
    SDL_VERSION(&msg.version);
    msg.subsystem = SDL_SYSWM_X11;
    msg.msg.x11.event = e;
    Handle(msg, SDL_GetTicks64());
  }
  handingOver_ = false;
}

} // namespace tvx::platform::sdl
