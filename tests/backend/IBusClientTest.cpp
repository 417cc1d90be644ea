// The SDL backend's own ibus client, without ibus: the texts ibus sends parsed from messages
// built as ibus builds them (and malformed ones refused), the address file, the held keys'
// order, and the client itself against a stand-in for ibus on a private bus (dbus-daemon):
// the context's creation, answered and unanswered keys, commits, compositions, forwarded keys,
// a malformed answer, and ibus's end.
#include "platform/sdl/IBusClient.h"
#include "platform/sdl/HeldInput.h"
#include "platform/sdl/SdlPlatform.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tvx::platform::sdl {
namespace {

// ---- IBusText as ibus serialises it: (s "IBusText", a{sv}, s text, v (s "IBusAttrList", a{sv},
// av of (s "IBusAttribute", a{sv}, u type, u value, u start, u end)))

struct Attr {
  // AppendText writes these four numbers in this order. The span runs from start up to but not
  // including end: {3, 0xc8c8f0, 3, 4} covers one character, the fourth.
  uint32_t type, value, start, end;
};

// Starts one serialised object in a variant and leaves the struct open, so the caller can append
// the fields that follow the name and the dictionary. The signature must describe the whole
// struct, those later fields included, and both iterators must live until CloseObject gets them.
void OpenObject(DBusMessageIter* parent, DBusMessageIter* variant, DBusMessageIter* st,
                const char* signature, const char* name) {
  dbus_message_iter_open_container(parent, DBUS_TYPE_VARIANT, signature, variant);
  // libdbus takes no contained signature for a struct, hence the nullptr; the variant's signature
  // already fixes the field types.
  dbus_message_iter_open_container(variant, DBUS_TYPE_STRUCT, nullptr, st);
  dbus_message_iter_append_basic(st, DBUS_TYPE_STRING, &name);
  DBusMessageIter dict;
  // The dictionary holds nothing, but it is part of the signature, so the empty array still has to
  // be opened and closed.
  dbus_message_iter_open_container(st, DBUS_TYPE_ARRAY, "{sv}", &dict);
  dbus_message_iter_close_container(st, &dict);
}

// Closes in the reverse order of OpenObject, the struct before the variant around it, as libdbus
// requires of nested containers.
void CloseObject(DBusMessageIter* parent, DBusMessageIter* variant, DBusMessageIter* st) {
  dbus_message_iter_close_container(variant, st);
  dbus_message_iter_close_container(parent, variant);
}

// Builds the text object with the attribute list nested inside it as its fourth field. Each level
// has its own pair of iterators, because an outer container stays open while the inner one is
// written.
void AppendText(DBusMessageIter* it, const char* text, const std::vector<Attr>& attrs) {
  DBusMessageIter v, st;
  OpenObject(it, &v, &st, "(sa{sv}sv)", "IBusText");
  dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &text);
  DBusMessageIter lv, lst;
  OpenObject(&st, &lv, &lst, "(sa{sv}av)", "IBusAttrList");
  DBusMessageIter arr;
  // Opened even when attrs is empty: the list's signature promises an array, so a text without
  // attributes carries an empty one.
  dbus_message_iter_open_container(&lst, DBUS_TYPE_ARRAY, "v", &arr);
  for (const Attr& a : attrs) {
    DBusMessageIter av, ast;
    OpenObject(&arr, &av, &ast, "(sa{sv}uuuu)", "IBusAttribute");
    for (uint32_t x : {a.type, a.value, a.start, a.end})
      dbus_message_iter_append_basic(&ast, DBUS_TYPE_UINT32, &x);
    CloseObject(&arr, &av, &ast);
  }
  dbus_message_iter_close_container(&lst, &arr);
  CloseObject(&st, &lv, &lst);
  CloseObject(it, &v, &st);
}

DBusMessage* Signal(const char* member) {
  return dbus_message_new_signal("/org/freedesktop/IBus/InputContext_1",
                                 "org.freedesktop.IBus.InputContext", member);
}

std::optional<IBusText> ParseFirst(DBusMessage* m) {
  DBusMessageIter it;
  // False when the message has no arguments at all; there is then nothing to point the iterator
  // at.
  if (!dbus_message_iter_init(m, &it)) return std::nullopt;
  return ReadIBusText(&it);
}

// One text with its attributes and the segment expected from it. Segments count characters, not
// UTF-8 bytes: in "日本語を" the span 3 to 4 gives start 3 and length 1, although を begins at byte 9.
// For "ab" the span 1 to 99 is cut to start 1, length 1.
struct TextCase {
  const char* name;
  const char* text;
  std::vector<Attr> attrs;
  int segStart, segLength;
};

// Anthy marks the segment under conversion with an underline and a background; only the
// background counts. Spans past the text are cut to it; empty or reversed ones mark nothing.
const TextCase kTextCases[] = {
    {"plain", "かな", {}, 0, 0},
    {"underline only", "にほん", {{1, 1, 0, 3}}, 0, 0},
    {"background segment", "日本ご", {{1, 1, 0, 3}, {3, 0xc8c8f0, 0, 2}}, 0, 2},
    {"second segment", "日本語を", {{3, 0xc8c8f0, 3, 4}}, 3, 1},
    {"span past the text", "ab", {{3, 1, 1, 99}}, 1, 1},
    {"reversed span", "abc", {{3, 1, 2, 1}}, 0, 0},
    {"empty text", "", {{3, 1, 0, 5}}, 0, 0},
};

TEST(IBusText, ReadsTextAndSegment) {
  for (const auto& c : kTextCases) {
    SCOPED_TRACE(c.name);
    DBusMessage* m = Signal("UpdatePreeditText");
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    AppendText(&it, c.text, c.attrs);
    std::optional<IBusText> t = ParseFirst(m);
    // Released before the checks, because a failing ASSERT leaves the test at once and would leak
    // the message. The parsed result must therefore hold its own copy of the text.
    dbus_message_unref(m);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Text, c.text);
    EXPECT_EQ(t->SegmentStart, c.segStart);
    EXPECT_EQ(t->SegmentLength, c.segLength);
  }
}

TEST(IBusText, RefusesWhatIsNotOne) {
  // Each builder appends one argument that is valid D-Bus but has the wrong shape for an IBusText,
  // so the refusal has to come from ReadIBusText and not from libdbus.
  const std::vector<std::pair<const char*, std::function<void(DBusMessageIter*)>>> cases = {
      {"a plain string",
       [](DBusMessageIter* it) {
         const char* s = "text";
         dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
       }},
      {"a variant of a string",
       [](DBusMessageIter* it) {
         DBusMessageIter v;
         const char* s = "text";
         dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "s", &v);
         dbus_message_iter_append_basic(&v, DBUS_TYPE_STRING, &s);
         dbus_message_iter_close_container(it, &v);
       }},
      {"another object's name",
       [](DBusMessageIter* it) {
         DBusMessageIter v, st;
         // Name, dictionary and text have the types an IBusText starts with; the object's name
         // differs and no attribute list follows.
         OpenObject(it, &v, &st, "(sa{sv}s)", "IBusProperty");
         const char* s = "text";
         dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &s);
         CloseObject(it, &v, &st);
       }},
      {"the text missing",
       [](DBusMessageIter* it) {
         DBusMessageIter v, st;
         OpenObject(it, &v, &st, "(sa{sv})", "IBusText");
         CloseObject(it, &v, &st);
       }},
      {"the text a number",
       [](DBusMessageIter* it) {
         DBusMessageIter v, st;
         OpenObject(it, &v, &st, "(sa{sv}u)", "IBusText");
         uint32_t n = 7;
         dbus_message_iter_append_basic(&st, DBUS_TYPE_UINT32, &n);
         CloseObject(it, &v, &st);
       }},
  };
  for (const auto& [name, build] : cases) {
    SCOPED_TRACE(name);
    DBusMessage* m = Signal("CommitText");
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    build(&it);
    EXPECT_FALSE(ParseFirst(m));
    dbus_message_unref(m);
  }
}

TEST(IBusText, AttributesThatAreNotAttributesAreSkipped) {
  // The text is good, its attribute list holds an attribute short of its numbers: the text
  // stands without a segment.
  DBusMessage* m = Signal("UpdatePreeditText");
  DBusMessageIter it, v, st;
  dbus_message_iter_init_append(m, &it);
  OpenObject(&it, &v, &st, "(sa{sv}sv)", "IBusText");
  const char* text = "かな";
  dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &text);
  DBusMessageIter lv, lst, arr, av, ast;
  OpenObject(&st, &lv, &lst, "(sa{sv}av)", "IBusAttrList");
  dbus_message_iter_open_container(&lst, DBUS_TYPE_ARRAY, "v", &arr);
  // Two numbers where an attribute has four: the type 3 and value 1 would mark a background, but
  // the start and end are absent, so no span can be read.
  OpenObject(&arr, &av, &ast, "(sa{sv}uu)", "IBusAttribute");
  for (uint32_t x : {3u, 1u})
    dbus_message_iter_append_basic(&ast, DBUS_TYPE_UINT32, &x);
  CloseObject(&arr, &av, &ast);
  dbus_message_iter_close_container(&lst, &arr);
  CloseObject(&st, &lv, &lst);
  CloseObject(&it, &v, &st);
  std::optional<IBusText> t = ParseFirst(m);
  dbus_message_unref(m);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Text, "かな");
  EXPECT_EQ(t->SegmentLength, 0);
}

// ---- The address file

bool AliveIs42(long pid) {
  // Takes the place of the check for a running process, so that the cases do not depend on which
  // pids exist: 42 is alive, and 7 in the table has ended.
  return pid == 42;
}

TEST(IBusAddress, FromFile) {
  const struct {
    const char* name;
    const char* contents;
    const char* expected;
  } cases[] = {
      {"as ibus-daemon writes it",
       "# This file is created by ibus-daemon, please do not modify it.\n"
       "IBUS_ADDRESS=unix:abstract=/tmp/dbus-x,guid=1\nIBUS_DAEMON_PID=42\n",
       "unix:abstract=/tmp/dbus-x,guid=1"},
      {"line ends of another system", "IBUS_ADDRESS=unix:path=/a\r\nIBUS_DAEMON_PID=42\r\n",
       "unix:path=/a"},
      {"no pid", "IBUS_ADDRESS=unix:path=/a\n", "unix:path=/a"},
      {"a daemon that ended", "IBUS_ADDRESS=unix:path=/a\nIBUS_DAEMON_PID=7\n", ""},
      {"a pid that is no number", "IBUS_ADDRESS=unix:path=/a\nIBUS_DAEMON_PID=4x\n",
       "unix:path=/a"},
      {"no address", "IBUS_DAEMON_PID=42\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty result means there is no address to use. A pid that parses and is not alive
    // discards the address, while a missing pid or one such as "4x" leaves the address standing.
    EXPECT_EQ(IBusClient::AddressFromFile(c.contents, &AliveIs42), c.expected);
  }
}

TEST(IBusAddress, FilePath) {
  const struct {
    const char* display;
    bool wayland;
    const char* expected;
  } cases[] = {
      {":1", false, "/c/ibus/bus/m-unix-1"},
      {":12.0", false, "/c/ibus/bus/m-unix-12"},
      {"host:3.1", false, "/c/ibus/bus/m-host-3"},
      {":0", true, "/c/ibus/bus/m-unix-wayland-0"},
      {"nodisplay", false, ""},
      {":", false, ""},
      {":../../x", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    // The file name is made of the machine id, the host and the display number. An empty host
    // becomes "unix" and the screen after the dot is dropped, so ":12.0" gives m-unix-12. With the
    // Wayland flag the number gets a "wayland-" prefix. A display without a number after its colon
    // gives an empty path.
    EXPECT_EQ(IBusClient::AddressFilePath(c.display, "/c", "m", c.wayland), c.expected);
  }
}

// ---- Held keys

Event Ev(Event::Type type, const char* text = "") {
  Event e;
  e.type = type;
  e.text = text;
  return e;
}

// Writes what comes out as one short string, a letter for each event and a space after it, so that
// a test can compare the whole order at once: a key press with its text reads "D Ta ". Popping
// removes the events, so a second call shows just what was let out since the first.
std::string Drain(HeldInput& h) {
  std::string out;
  Event e;
  while (h.Pop(e)) {
    switch (e.type) {
    case Event::Type::KeyDown:
      out += "D";
      break;
    case Event::Type::KeyUp:
      out += "U";
      break;
    case Event::Type::Text:
      out += "T" + e.text;
      break;
    case Event::Type::Composition:
      out += "C" + e.text;
      break;
    case Event::Type::MouseDown:
      out += "M";
      break;
    default:
      out += "?";
    }
    out += " ";
  }
  return out;
}

// One key press: its key event and text, sent to the input method as id 1.
void Press(HeldInput& h, uint32_t id, const char* text) {
  // Events taken between Open and Close belong to this key and share its fate once it is answered.
  // The true marks a press; a release is opened with false.
  h.Open(id, true);
  EXPECT_TRUE(h.Take(Ev(Event::Type::KeyDown)));
  // A key without text brings its key event alone, so an empty string makes a group of one event.
  if (*text) {
    EXPECT_TRUE(h.Take(Ev(Event::Type::Text, text)));
  }
  h.Close();
}

TEST(HeldInput, KeyWaitsForItsAnswer) {
  const struct {
    const char* name;
    bool handled;
    const char* expected;
  } cases[] = {
      {"taken by the input method: dropped", true, ""},
      {"left by it: goes on as it came", false, "D Ta "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldInput h;
    Press(h, 1, "a");
    // Before the answer nothing may come out, since it is not yet known whether the key will be
    // dropped.
    EXPECT_EQ(Drain(h), "");
    h.Answer(1, c.handled);
    EXPECT_EQ(Drain(h), c.expected);
    EXPECT_FALSE(h.Waiting());
  }
}

TEST(HeldInput, InputKeepsItsOrderBehindAKeyStillWaiting) {
  HeldInput h;
  Press(h, 1, "a");
  Press(h, 2, "b");
  EXPECT_TRUE(h.Take(Ev(Event::Type::MouseDown))); // a press waits behind the keys
  // Not input (a paint, an activation) goes on at once.
  EXPECT_FALSE(h.Take(Ev(Event::Type::Paint)));
  // Answers out of order: nothing overtakes the first key.
  h.Answer(2, false);
  // Key 2 is already answered but stands behind key 1, so it stays in the queue; so does the mouse
  // press behind both. The answer to key 1 then frees all of them in one go.
  EXPECT_EQ(Drain(h), "");
  h.Answer(1, false);
  EXPECT_EQ(Drain(h), "D Ta D Tb M ");
  // Nothing waits any more: input goes on at once.
  EXPECT_FALSE(h.Take(Ev(Event::Type::KeyDown)));
}

TEST(HeldInput, WhatTheInputMethodMakesComesBeforeTheKeysStillWaiting) {
  HeldInput h;
  Press(h, 1, "k");
  h.Emit(Ev(Event::Type::Composition, "k"));
  Press(h, 2, "a");
  // The composition is the first key's answer: out at once, before either key.
  EXPECT_EQ(Drain(h), "Ck ");
  // Key 1 is dropped, so the composition emitted next lands ahead of key 2, which still waits.
  // Answering key 2 with true drops it as well, which leaves the composition and then the text,
  // with no "D" between them.
  h.Answer(1, true);
  h.Emit(Ev(Event::Type::Composition, "か"));
  h.Answer(2, true);
  h.Emit(Ev(Event::Type::Text, "か"));
  EXPECT_EQ(Drain(h), "Cか Tか ");
}

TEST(HeldInput, ReleaseAllLetsEveryKeyGoOn) {
  HeldInput h;
  Press(h, 1, "a");
  Press(h, 2, "");
  h.Emit(Ev(Event::Type::Composition, "")); // the dropped composition, first
  // Lets the waiting keys out as if the input method had left them. The emitted empty composition
  // reads "C " in the result and stands before both keys; key 2 has no text, so it ends as a plain
  // "D ".
  h.ReleaseAll();
  EXPECT_EQ(Drain(h), "C D Ta D ");
  h.Answer(1, true); // a late answer changes nothing
  EXPECT_EQ(Drain(h), "");
}

TEST(HeldInput, AKeyTakesOnlyItsOwnEvents) {
  // A release takes one key-up; a dead key's press that the keyboard's compose handling
  // swallowed (no X event of its own reaches the input method) is not the release's.
  HeldInput h;
  // Opened as a release and not closed, so that the key-down arrives while the group is still
  // open. The group accepts the key-up alone, and the key-down queues as separate input.
  h.Open(1, false);
  EXPECT_TRUE(h.Take(Ev(Event::Type::KeyUp)));
  EXPECT_TRUE(h.Take(Ev(Event::Type::KeyDown))); // waits behind, as other input
  h.Answer(1, true);
  // Had the key-down been counted to the release, the answer would have dropped it too and nothing
  // would come out.
  EXPECT_EQ(Drain(h), "D ");
}

TEST(HeldInput, AnUnknownAnswerChangesNothing) {
  HeldInput h;
  Press(h, 5, "x");
  // Neither 0 nor 6 is the id of a waiting key; an answer that matches no id must not free or drop
  // key 5.
  h.Answer(0, false);
  h.Answer(6, false);
  EXPECT_EQ(Drain(h), "");
  EXPECT_EQ(h.PendingIds(), std::vector<uint32_t>{5});
}

// ---- Forwarded keys

TEST(IBusForwardedKey, BecomesTheKeyAndItsText) {
  // Keyvals are X keysyms. Those from 0x01000000 up carry a Unicode code point in their lower
  // bits: 0x01003042 is U+3042, in UTF-8 e3 81 82. With 0x0100d800 the code point would be a
  // surrogate, which UTF-8 cannot encode, so the key event stands without a text.
  const struct {
    const char* name;
    uint32_t keyval, state;
    Event::Type type;
    Key key;
    uint32_t shift;
    const char* text; // nullptr: no text event
  } cases[] = {
      {"a letter", 0x61, 0, Event::Type::KeyDown, Key::A, 0, "a"},
      {"a capital with Shift", 0x41, kIBusShiftMask, Event::Type::KeyDown, Key::A, ssShift, "A"},
      {"a Unicode keysym", 0x01003042, 0, Event::Type::KeyDown, Key::Unknown, 0, "\xe3\x81\x82"},
      {"BackSpace", 0xff08, 0, Event::Type::KeyDown, Key::Backspace, 0, nullptr},
      {"Ctrl+a: a command", 0x61, kIBusControlMask, Event::Type::KeyDown, Key::A, ssCtrl, nullptr},
      {"a release", 0xff0d, kIBusReleaseMask, Event::Type::KeyUp, Key::Enter, 0, nullptr},
      {"a surrogate is no character", 0x0100d800, 0, Event::Type::KeyDown, Key::Unknown, 0,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> ev = ForwardedKeyEvents(c.keyval, c.state);
    // The size is asserted before ev[1] is read below. The key event comes first and its text
    // second, the order in which Press hands them to HeldInput too.
    ASSERT_EQ(ev.size(), c.text ? 2u : 1u);
    EXPECT_EQ(ev[0].type, c.type);
    EXPECT_EQ(ev[0].key, c.key);
    EXPECT_EQ(ev[0].shift, c.shift);
    if (c.text) {
      EXPECT_EQ(ev[1].type, Event::Type::Text);
      EXPECT_EQ(ev[1].text, c.text);
    }
  }
}

// ---- The client against a stand-in for ibus: a private dbus-daemon (ibus-daemon is a bus of
// its own too) and a connection of the test's that owns ibus's name there and answers as
// ibus does, when the test says so.

uint64_t NowMs() {
  // The steady clock does not jump when the system time is set, so deadlines built on it hold. The
  // tests pass this same time to the client.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A minimal bus that listens on a new socket under /tmp. The policy has to allow owning names, or
// FakeIBus could not take ibus's name, and it lets messages pass between the connections.
constexpr const char* kBusConfig =
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";

// Runs a dbus-daemon as a child process for the length of one test. The constructor reports no
// error: whatever fails leaves Address() empty, and the fixture checks that.
class PrivateBus {
public:
  PrivateBus() {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/tvx-ibus-test-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    config_ = dir_ + "/bus.conf";
    if (FILE* f = std::fopen(config_.c_str(), "w")) {
      std::fputs(kBusConfig, f);
      std::fclose(f);
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child keeps just the write end, which stays open across exec so that dbus-daemon can
      // print its address to it under the number given in --print-address.
      close(fds[0]);
      // Its notes (it cannot raise its descriptor limit here) are of no interest.
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      std::string conf = "--config-file=" + config_;
      std::string print = "--print-address=" + std::to_string(fds[1]);
      // With --nofork the daemon remains this very child, so pid_ is the process that Stop ends
      // and waits for.
      execlp("dbus-daemon", "dbus-daemon", conf.c_str(), print.c_str(), "--nofork",
             static_cast<char*>(nullptr));
      // Reached when dbus-daemon could not be started. _exit skips the exit handlers and buffered
      // output inherited from the test process, which would otherwise run or be written twice.
      _exit(127);
    }
    // The parent must give up its copy of the write end; otherwise read would not report the end
    // of the pipe when the child dies, and the loop below would run to its time limit.
    close(fds[1]);
    // The address, one line, within a few seconds.
    std::string line;
    const uint64_t end = NowMs() + 5000;
    while (line.find('\n') == std::string::npos && NowMs() < end) {
      pollfd p{fds[0], POLLIN, 0};
      // Waits in short steps so that the time limit is looked at again even if the daemon prints
      // nothing.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    // Without the line end the address may be cut short, so it is not used and address_ stays
    // empty.
    if (size_t nl = line.find('\n'); nl != std::string::npos) address_ = line.substr(0, nl);
  }
  ~PrivateBus() { Stop(); }
  // May run twice, from a test and again from the destructor: the pid and both paths are cleared,
  // so the second call does nothing.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child and returns once the daemon has really ended, so its end of the
      // connections is closed by then.
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    // The file goes first, since rmdir removes only an empty directory.
    if (!config_.empty()) std::remove(config_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
    config_.clear();
    dir_.clear();
  }
  const std::string& Address() const { return address_; }

private:
  pid_t pid_ = -1;
  std::string dir_, config_, address_;
};

// The ibus end of the conversation, run by hand from the test's own thread: nothing is received
// until Read is called. Method calls other than the context's creation are kept unanswered, so a
// test decides when and how to reply.
class FakeIBus {
public:
  explicit FakeIBus(const std::string& address) {
    DBusError e;
    dbus_error_init(&e);
    c_ = dbus_connection_open_private(address.c_str(), &e);
    // Registering gives the connection its unique name on the bus and must come before a
    // well-known name can be requested.
    if (c_ && !dbus_bus_register(c_, &e)) {
      dbus_connection_close(c_);
      dbus_connection_unref(c_);
      c_ = nullptr;
    }
    if (c_) dbus_bus_request_name(c_, "org.freedesktop.IBus", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
    dbus_error_free(&e);
    // With this off, losing the bus does not make libdbus end the whole test process, which
    // matters when a test stops the daemon.
    if (c_) dbus_connection_set_exit_on_disconnect(c_, FALSE);
  }
  ~FakeIBus() {
    for (auto* m : calls)
      dbus_message_unref(m);
    if (c_) {
      // A private connection must be closed by its owner before the last reference is given up.
      dbus_connection_close(c_);
      dbus_connection_unref(c_);
    }
  }
  bool Ok() const { return c_ != nullptr; }
  int Fd() const {
    int fd = -1;
    dbus_connection_get_unix_fd(c_, &fd);
    return fd;
  }
  // Takes what came; answers the context's creation at once (with `contextReply` when set).
  void Read() {
    // A limit of 0 reads and writes what is possible now without blocking; the waiting is done by
    // poll in Until.
    dbus_connection_read_write(c_, 0);
    while (DBusMessage* m = dbus_connection_pop_message(c_)) {
      if (dbus_message_is_method_call(m, "org.freedesktop.IBus", "CreateInputContext")) {
        // Remembers the client's unique name, which Emit needs as destination. Emit can therefore
        // be used only after the context was asked for.
        client_ = dbus_message_get_sender(m);
        DBusMessage* r = dbus_message_new_method_return(m);
        if (contextReply) {
          contextReply(r);
        } else {
          const char* path = kContext;
          dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        }
        dbus_connection_send(c_, r, nullptr);
        dbus_message_unref(r);
        dbus_message_unref(m);
        continue;
      }
      // A kept call hands its reference to calls, and the destructor releases it. Signals and
      // replies are released here.
      if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL)
        calls.push_back(m);
      else
        dbus_message_unref(m);
    }
    dbus_connection_flush(c_);
  }
  std::vector<std::string> Members() const {
    std::vector<std::string> out;
    for (auto* m : calls)
      out.push_back(dbus_message_get_member(m));
    return out;
  }
  // The returned message still belongs to calls, so callers must not unref it. Searching from the
  // end finds the newest key even when other calls, such as Reset, came after it.
  DBusMessage* LastKey() const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (std::strcmp(dbus_message_get_member(*it), "ProcessKeyEvent") == 0) return *it;
    return nullptr;
  }
  // Counts the keys received since the start, answered ones included, so a test waits for 2 to see
  // the second key.
  int Keys() const {
    int n = 0;
    for (auto* m : calls)
      n += std::strcmp(dbus_message_get_member(m), "ProcessKeyEvent") == 0;
    return n;
  }
  // Sends a reply whose arguments the caller fills in freely, which lets a test answer with the
  // wrong type.
  void AnswerKeyWith(DBusMessage* call, std::function<void(DBusMessage*)> fill) {
    DBusMessage* r = dbus_message_new_method_return(call);
    fill(r);
    dbus_connection_send(c_, r, nullptr);
    dbus_message_unref(r);
    dbus_connection_flush(c_);
  }
  void AnswerKey(DBusMessage* call, bool handled) {
    AnswerKeyWith(call, [handled](DBusMessage* r) {
      // D-Bus booleans are 32 bits wide and libdbus reads them through the pointer, so the address
      // of a C++ bool would not do.
      dbus_bool_t b = handled;
      dbus_message_append_args(r, DBUS_TYPE_BOOLEAN, &b, DBUS_TYPE_INVALID);
    });
  }
  void Emit(const char* member, std::function<void(DBusMessageIter*)> args) {
    DBusMessage* m = Signal(member);
    dbus_message_set_destination(m, client_.c_str());
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    args(&it);
    dbus_connection_send(c_, m, nullptr);
    dbus_message_unref(m);
    dbus_connection_flush(c_);
  }

  static constexpr const char* kContext = "/org/freedesktop/IBus/InputContext_1";
  // Must be set before the client connects, because Read answers the creation call as soon as it
  // sees it.
  std::function<void(DBusMessage*)> contextReply;
  std::vector<DBusMessage*> calls;

private:
  DBusConnection* c_ = nullptr;
  std::string client_;
};

class IBusClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The client finds its bus through this variable, so it must be set before Connect; it keeps
    // the tests off the user's own ibus.
    if (!bus_.Address().empty()) setenv("IBUS_ADDRESS", bus_.Address().c_str(), 1);
    unsetenv("IBUS_USE_PORTAL");
    ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
    fake_ = std::make_unique<FakeIBus>(bus_.Address());
    ASSERT_TRUE(fake_->Ok());
    // Answers are kept apart from log, so the order within each is checked, but not the order
    // between the two.
    client_.OnKeyAnswer = [this](uint32_t id, bool handled) { answers.push_back({id, handled}); };
    client_.OnCommit = [this](const std::string& t) { log += "commit " + t + ";"; };
    client_.OnPreedit = [this](const IBusText& t, int cursor, bool visible) {
      log += (visible ? "preedit " : "hidden ") + t.Text + "@" + std::to_string(cursor) + ";";
    };
    client_.OnForwardKey = [this](uint32_t keyval, uint32_t, uint32_t) {
      log += "forward " + std::to_string(keyval) + ";";
    };
    client_.OnLost = [this]() { log += "lost;"; };
  }
  void TearDown() override { unsetenv("IBUS_ADDRESS"); }

  // Runs both ends until `done` (at most `limitMs`).
  bool Until(const std::function<bool()>& done, uint64_t limitMs = 5000) {
    const uint64_t end = NowMs() + limitMs;
    while (!done()) {
      if (NowMs() > end) return false;
      pollfd p[2] = {{client_.Fd(), client_.PollEvents(), 0}, {fake_->Fd(), POLLIN, 0}};
      const int n = client_.Fd() >= 0 ? 2 : 1;
      pollfd* first = client_.Fd() >= 0 ? p : p + 1;
      // Messages libdbus has already read into its queue do not wake poll, so there is no wait
      // while some are left. Otherwise 20 ms bounds the wait, so that done is asked again even
      // when nothing arrives.
      poll(first, static_cast<nfds_t>(n), client_.HasIncoming() ? 0 : 20);
      if (client_.Fd() >= 0) client_.Dispatch(NowMs());
      fake_->Read();
    }
    return true;
  }
  bool Connect() {
    return client_.Connect(NowMs()) && Until([this] { return client_.Ready(); });
  }

  PrivateBus bus_;
  std::unique_ptr<FakeIBus> fake_;
  IBusClient client_;
  std::vector<std::pair<uint32_t, bool>> answers;
  std::string log;
};

void TextArg(DBusMessageIter* it, const char* text) {
  AppendText(it, text, {});
}

TEST_F(IBusClientTest, ComposesAndCommitsKeyByKey) {
  ASSERT_TRUE(Connect());
  // The context was asked to show compositions and follow the focus.
  ASSERT_TRUE(Until([this] {
    auto m = fake_->Members();
    return std::find(m.begin(), m.end(), "SetCapabilities") != m.end();
  }));
  client_.SetFocus(true);
  // The arguments are keyval, keycode, state and the current time. The id returned is the one
  // OnKeyAnswer reports later; 0 means the client did not take the key and no answer will follow.
  const uint32_t k = client_.ProcessKey('k', 45, 0, NowMs());
  const uint32_t a = client_.ProcessKey('a', 38, 0, NowMs());
  ASSERT_NE(k, 0u);
  ASSERT_NE(a, 0u);
  ASSERT_TRUE(Until([this] { return fake_->Keys() == 1; }));
  // One key at a time: the second waits for the first one's answer.
  Until([] { return false; }, 300); // nothing more arrives meanwhile
  EXPECT_EQ(fake_->Keys(), 1);
  DBusMessage* first = fake_->LastKey();
  uint32_t keyval = 0, keycode = 0, state = 0;
  ASSERT_TRUE(dbus_message_get_args(first, nullptr, DBUS_TYPE_UINT32, &keyval, DBUS_TYPE_UINT32,
                                    &keycode, DBUS_TYPE_UINT32, &state, DBUS_TYPE_INVALID));
  EXPECT_EQ(keyval, uint32_t('k'));
  EXPECT_EQ(keycode, 45u);
  // Sent before the key's answer, so the composition reaches the client while the key is still
  // waiting.
  fake_->Emit("UpdatePreeditText", [](DBusMessageIter* it) {
    TextArg(it, "k");
    uint32_t cursor = 1;
    dbus_bool_t visible = TRUE;
    dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &cursor);
    dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &visible);
  });
  fake_->AnswerKey(first, true);
  ASSERT_TRUE(Until([this] { return fake_->Keys() == 2; }));
  fake_->Emit("CommitText", [](DBusMessageIter* it) { TextArg(it, "か"); });
  // Hiding carries no arguments; the client reports it as an invisible, empty composition with
  // cursor 0, which log shows as "hidden @0;".
  fake_->Emit("HidePreeditText", [](DBusMessageIter*) {});
  fake_->AnswerKey(fake_->LastKey(), false);
  fake_->Emit("ForwardKeyEvent", [](DBusMessageIter* it) {
    for (uint32_t v : {0xff08u, 22u, 0u})
      dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
  });
  // The forwarded key was sent last, and the bus keeps the order of one sender's messages, so once
  // it shows in log the earlier signals and answers have arrived too. Its keyval 0xff08 is the
  // 65288 in log.
  ASSERT_TRUE(Until([this] { return log.find("forward") != std::string::npos; }));
  EXPECT_EQ(log, "preedit k@1;commit か;hidden @0;forward 65288;");
  EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, bool>>{{k, true}, {a, false}}));
}

TEST_F(IBusClientTest, AKeyIBusDoesNotAnswerGoesOnAndTheNextGoStraight) {
  ASSERT_TRUE(Connect());
  const uint64_t sent = NowMs();
  const uint32_t k = client_.ProcessKey('k', 45, 0, sent);
  const uint32_t a = client_.ProcessKey('a', 38, 0, sent);
  ASSERT_TRUE(Until([this] { return fake_->Keys() == 1; }));
  ASSERT_TRUE(client_.NextDeadline());
  EXPECT_LE(*client_.NextDeadline(), sent + IBusClient::kKeyPatienceMs + 1000);
  // Expire takes the time as an argument, so the test moves past the limit without waiting for it.
  // One second before the patience ends no key may be given up.
  client_.Expire(sent + IBusClient::kKeyPatienceMs - 1000);
  EXPECT_TRUE(answers.empty());
  // Reaching the deadline exactly is enough. It gives up both keys, the one sent and the one
  // queued behind it, in the order they were pressed.
  client_.Expire(*client_.NextDeadline());
  // Both go on as they came, and later keys are not held for a stopped ibus...
  EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, bool>>{{k, false}, {a, false}}));
  EXPECT_EQ(client_.ProcessKey('b', 56, 0, NowMs()), 0u);
  EXPECT_FALSE(client_.NextDeadline());
  // ibus is told to drop what it makes of the late key, after it.
  ASSERT_TRUE(Until([this] {
    auto m = fake_->Members();
    return !m.empty() && m.back() == "Reset";
  }));
  // The key's late answer says ibus runs again: keys go to it again.
  fake_->AnswerKey(fake_->LastKey(), true);
  // ProcessKey is itself the condition: it returns 0 until the late answer has been dispatched,
  // and then an id. That last key stays unanswered, so the count of answers below remains 2.
  ASSERT_TRUE(Until([this] { return client_.ProcessKey('b', 56, 0, NowMs()) != 0; }));
  EXPECT_EQ(answers.size(), 2u); // the late answer changed nothing
}

TEST_F(IBusClientTest, MalformedAnswersAreRefused) {
  ASSERT_TRUE(Connect());
  const uint32_t k = client_.ProcessKey('k', 45, 0, NowMs());
  ASSERT_TRUE(Until([this] { return fake_->Keys() == 1; }));
  // An answer of the wrong type: the key is not taken.
  fake_->AnswerKeyWith(fake_->LastKey(), [](DBusMessage* r) {
    const char* s = "yes";
    dbus_message_append_args(r, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
  });
  // Signals with missing or wrong arguments are dropped.
  fake_->Emit("UpdatePreeditText", [](DBusMessageIter* it) { TextArg(it, "x"); });
  fake_->Emit("CommitText", [](DBusMessageIter* it) {
    uint32_t n = 1;
    dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &n);
  });
  fake_->Emit("ForwardKeyEvent", [](DBusMessageIter* it) {
    const char* s = "a";
    dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
  });
  ASSERT_TRUE(Until([this] { return !answers.empty(); }));
  // The signals were sent after the answer, so seeing the answer does not prove they have arrived.
  // The extra time gives them the chance to show up in log, which must stay empty.
  Until([] { return false; }, 300);
  EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, bool>>{{k, false}}));
  EXPECT_EQ(log, "");
  EXPECT_TRUE(client_.Ready());
}

TEST_F(IBusClientTest, AContextThatIsNoPathIsNoContext) {
  fake_->contextReply = [](DBusMessage* r) {
    // The reply has the D-Bus type string where an object path is expected. The client must go by
    // the type, and here it drops the connection instead of using the text as a context.
    const char* s = "/not/a/path/type";
    dbus_message_append_args(r, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
  };
  ASSERT_TRUE(client_.Connect(NowMs()));
  ASSERT_TRUE(Until([this] { return !client_.Connected(); }));
  EXPECT_FALSE(client_.Ready());
  EXPECT_EQ(client_.ProcessKey('k', 45, 0, NowMs()), 0u);
}

TEST_F(IBusClientTest, IBusEndingLetsTheWaitingKeyGoOn) {
  ASSERT_TRUE(Connect());
  const uint32_t k = client_.ProcessKey('k', 45, 0, NowMs());
  ASSERT_TRUE(Until([this] { return fake_->Keys() == 1; }));
  // ibus's bus goes away (ibus-daemon killed).
  bus_.Stop();
  // The client notices the end when it dispatches its closed connection. The waiting key is
  // answered as not handled, so the key press is not lost, and OnLost is called once.
  ASSERT_TRUE(Until([this] { return !client_.Connected(); }));
  EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, bool>>{{k, false}}));
  EXPECT_EQ(log, "lost;");
  EXPECT_EQ(client_.ProcessKey('k', 45, 0, NowMs()), 0u);
}

TEST_F(IBusClientTest, NothingToConnectToWithoutAnAddress) {
  // With an address file that does not exist and the variable from SetUp removed, the client
  // cannot fall back on an ibus that runs in the user's session.
  setenv("IBUS_ADDRESS_FILE", "/nonexistent/ibus-address", 1);
  unsetenv("IBUS_ADDRESS");
  EXPECT_FALSE(client_.Connect(NowMs()));
  EXPECT_FALSE(client_.Connected());
  // The environment belongs to the whole process, and TearDown clears only IBUS_ADDRESS, so this
  // one is removed here for the tests that follow.
  unsetenv("IBUS_ADDRESS_FILE");
}

} // namespace
} // namespace tvx::platform::sdl
