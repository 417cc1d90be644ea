"""End-to-end tests of what assistive technology sees of the program: a private D-Bus session
(the script runs itself anew under dbus-run-session) with the accessibility bus and its
registry (at-spi2-core), a private Xvfb, real X input, and an AT-SPI client (pyatspi) that reads
and writes the field as a screen reader or a test tool would.

    /usr/bin/python3 tests/e2e/test_accessibility.py build/linux/bin/Tolvanex [-v]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (NO_SESSION_BUS, AccessibilityBus, XServer, caret_column,  # noqa: E402
                     in_private_session, poll_until, wake_ups)

PROGRAM = None
TWOFORMS = None  # the example program of two forms, when given
RES_TOOL = None  # the resource tool, when given: its preview shows a changed copy of the form
FORM_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources",
                        "form")
BULLET = "\u2022"
GREY = 0xE0E0E0
SENTINEL = "\u2205sentinel"
# The field in logical client coordinates.
FIELD = (160, 112, 153, 41)

pyatspi = None  # imported once the accessibility bus runs
GLib = None


def pump(predicate=None, timeout=10.0, what="condition"):
    """Runs this client's main loop (where AT-SPI events arrive) until predicate() holds and
    returns its value; without a predicate, for `timeout` seconds."""
    end = time.monotonic() + timeout
    ctx = GLib.MainContext.default()
    while True:
        while ctx.iteration(False):
            pass
        value = predicate() if predicate else None
        if value:
            return value
        if time.monotonic() >= end:
            if predicate is None:
                return None
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def find_app(pid):
    """The program with this process id among the registry's applications, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass  # an application that went away meanwhile
    return None


def role_of(acc):
    return acc.getRole()


def states(acc):
    return acc.getState()


class Events:
    """AT-SPI events of the program, recorded as (type, role of source, detail1, any_data)."""

    TYPES = ("object:state-changed:focused", "object:text-changed:insert",
             "object:text-changed:delete", "object:text-caret-moved",
             "object:text-selection-changed", "object:children-changed")

    def __init__(self):
        self.seen = []
        pyatspi.Registry.registerEventListener(self._on, *self.TYPES)

    def _on(self, event):
        try:
            role = event.source.getRole()
        except Exception:
            role = None
        data = event.any_data if isinstance(event.any_data, str) else None
        self.seen.append((event.type, role, event.detail1, data))

    def has(self, type_, role=None, detail1=None, data=None):
        return any(t == type_ and (role is None or r == role) and
                   (detail1 is None or d1 == detail1) and (data is None or a == data)
                   for t, r, d1, a in self.seen)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._on, *self.TYPES)


class AccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global pyatspi, GLib
        cls.x = XServer(dpi=96)
        cls.bus = AccessibilityBus(cls.x, enabled=True)
        os.environ["DISPLAY"] = cls.x.display
        if pyatspi is None:
            import pyatspi as p
            from gi.repository import GLib as g
            pyatspi, GLib = p, g

    @classmethod
    def tearDownClass(cls):
        cls.bus.close()
        cls.x.close()

    def setUp(self):
        self.bus.set_enabled(True)

    def start(self, x=None, scale=1.0):
        x = x or self.x
        app = x.launch([PROGRAM])
        self.addCleanup(app.kill)
        win = x.wait_window("Form1")
        win.wait_pixel(int((FIELD[0] + 77) * scale), int((FIELD[1] + 20) * scale), GREY)
        return app, win

    def connect(self, app, name="Tolvanex"):
        """The program's application object once it has joined the registry."""
        acc = pump(lambda: find_app(app.pid), what="the program in the registry")
        self.assertEqual(acc.name, name)
        self.assertEqual(role_of(acc), pyatspi.ROLE_APPLICATION)
        return acc

    def frame_and_entry(self, acc):
        frame = pump(lambda: acc.childCount > 0 and acc.getChildAtIndex(0), what="the form")
        self.assertEqual(frame.name, "Form1")
        self.assertEqual(role_of(frame), pyatspi.ROLE_FRAME)
        entry = pyatspi.findDescendant(frame, lambda a: a.getRole() == pyatspi.ROLE_ENTRY)
        self.assertIsNotNone(entry, "no entry in the form")
        return frame, entry

    def copy_field_text(self, x):
        x.set_clipboard(SENTINEL)
        poll_until(lambda: x.get_clipboard() == SENTINEL, what="the sentinel on the clipboard")
        x.key("ctrl+a")
        x.key("ctrl+c")
        poll_until(lambda: x.get_clipboard() != SENTINEL, what="the program to copy")
        return x.get_clipboard()

    def test_the_field_is_read_and_written_through_the_accessibility_bus(self):
        # Listening before the program starts: a bridge learns of the listeners from the
        # registry as it connects and sends only the events somebody listens to.
        events = Events()
        self.addCleanup(events.close)
        app, win = self.start()
        acc = self.connect(app)
        frame, entry = self.frame_and_entry(acc)
        fs = states(frame)
        for s in (pyatspi.STATE_ACTIVE, pyatspi.STATE_FOCUSABLE, pyatspi.STATE_SHOWING):
            self.assertTrue(fs.contains(s), s)
        es = states(entry)
        for s in (pyatspi.STATE_EDITABLE, pyatspi.STATE_SINGLE_LINE, pyatspi.STATE_FOCUSABLE):
            self.assertTrue(es.contains(s), s)
        self.assertFalse(es.contains(pyatspi.STATE_FOCUSED))
        text = entry.queryText()

        events.seen.clear()
        self.x.key("Tab")
        self.x.type_text("hello w\u00f6rld")
        pump(lambda: text.getText(0, -1) == "hello w\u00f6rld", what="the typed text")
        self.assertEqual(text.caretOffset, 11)
        self.assertEqual(text.characterCount, 11)
        self.assertTrue(states(entry).contains(pyatspi.STATE_FOCUSED))
        pump(lambda: events.has("object:state-changed:focused", pyatspi.ROLE_ENTRY, 1) and
             events.has("object:text-changed:insert", pyatspi.ROLE_ENTRY, data="h"),
             what="the focus and insertion events")

        events.seen.clear()
        self.x.key("shift+Left")
        pump(lambda: events.has("object:text-caret-moved", pyatspi.ROLE_ENTRY, 10) and
             events.has("object:text-selection-changed", pyatspi.ROLE_ENTRY),
             what="the caret and selection events")
        self.assertEqual(text.getSelection(0), (10, 11))

        events.seen.clear()
        self.assertTrue(entry.queryEditableText().setTextContents("abc"))
        self.assertEqual(text.getText(0, -1), "abc")
        pump(lambda: events.has("object:text-changed:delete", pyatspi.ROLE_ENTRY) and
             events.has("object:text-changed:insert", pyatspi.ROLE_ENTRY, 0, "abc"),
             what="the events of the replaced text")
        # What the program itself holds, read the way a person would.
        self.assertEqual(self.copy_field_text(self.x), "abc")
        # Served from the program's one thread.
        self.assertEqual(len(os.listdir("/proc/%d/task" % app.pid)), 1)
        # Closed while connected: the bridge lets go of the nodes as they go.
        win.close()
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.stderr_lines(), [])

    def test_the_fields_extents_are_its_bounds_on_the_screen(self):
        for dpi, scale in ((96, 1.0), (144, 1.5)):
            with self.subTest(scale=scale), XServer(dpi=dpi) as x:
                app, win = self.start(x, scale)
                frame, entry = self.frame_and_entry(self.connect(app))
                wx, wy, _, _ = win.geometry()
                want = (wx + FIELD[0] * scale, wy + FIELD[1] * scale, FIELD[2] * scale,
                        FIELD[3] * scale)
                got = entry.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                for g, w in zip((got.x, got.y, got.width, got.height), want):
                    self.assertLessEqual(abs(g - w), 1, (got, want))
                got = entry.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
                self.assertLessEqual(abs(got.x - FIELD[0] * scale), 1)
                self.assertLessEqual(abs(got.y - FIELD[1] * scale), 1)

    def test_the_context_menu_shows_its_items_and_clicks(self):
        app, win = self.start()
        acc = self.connect(app)
        frame, entry = self.frame_and_entry(acc)
        text = entry.queryText()
        self.x.key("Tab")
        self.x.type_text("menu text")
        pump(lambda: text.getText(0, -1) == "menu text", what="the typed text")
        self.x.key("apps")
        self.x.wait_popup()
        menu = pump(lambda: pyatspi.findDescendant(
            acc, lambda a: a.getRole() == pyatspi.ROLE_POPUP_MENU), what="the menu")
        items = [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        self.assertEqual([i.name for i in items], ["Cut", "Copy", "Paste", "Delete", "",
                                                   "Select All"])
        self.assertEqual(role_of(items[4]), pyatspi.ROLE_SEPARATOR)
        enabled = {i.name: states(i).contains(pyatspi.STATE_ENABLED) for i in items if i.name}
        # Nothing selected: Cut, Copy and Delete are disabled, Select All is not.
        self.assertEqual((enabled["Cut"], enabled["Copy"], enabled["Delete"],
                          enabled["Select All"]), (False, False, False, True))
        action = items[5].queryAction()
        self.assertEqual(action.getName(0), "click")
        self.assertTrue(action.doAction(0))
        self.x.wait_no_popup()
        pump(lambda: text.getNSelections() == 1 and text.getSelection(0) == (0, 9),
             what="everything selected")
        # The menu is gone from the tree; a right press on the rim opens it again.
        pump(lambda: pyatspi.findDescendant(
            acc, lambda a: a.getRole() == pyatspi.ROLE_POPUP_MENU) is None,
            what="the menu to leave the tree")
        win.click(int(FIELD[0] + 151), int(FIELD[1] + 20), button=3)
        self.x.wait_popup()
        menu = pump(lambda: pyatspi.findDescendant(
            acc, lambda a: a.getRole() == pyatspi.ROLE_POPUP_MENU), what="the menu again")
        self.assertTrue(states(menu.getChildAtIndex(1)).contains(pyatspi.STATE_ENABLED))
        self.x.key("Escape")
        self.x.wait_no_popup()

    def test_the_program_follows_the_accessibility_switch(self):
        self.bus.set_enabled(False)
        app, win = self.start()
        # Off: the program does not join the registry.
        pump(timeout=2.0)
        self.assertIsNone(find_app(app.pid))
        # Switched on while it runs: it joins; off again: it leaves.
        self.bus.set_enabled(True)
        frame, entry = self.frame_and_entry(self.connect(app))
        self.bus.set_enabled(False)
        pump(lambda: find_app(app.pid) is None, what="the program to leave the registry")
        # And back: the tree is built anew.
        self.bus.set_enabled(True)
        frame, entry = self.frame_and_entry(self.connect(app))
        self.assertEqual(entry.queryText().characterCount, 0)
        self.assertEqual(app.stderr_lines(), [])
        self.assertEqual(app.lines(), [])

    def test_a_password_field_is_read_as_bullets(self):
        # The program's form with its field a password field, shown by the resource tool's
        # preview: a password text whose every read gives one bullet a character.
        if not RES_TOOL:
            self.skipTest("the resource tool was not given")
        work = tempfile.mkdtemp(prefix="tvx-a11y-password-")
        self.addCleanup(shutil.rmtree, work, True)
        for name in ("Form1.txt", "Edit1Style1.txt", "Edit1Style1LabelStyle1.txt",
                     "CMakeLists.txt"):
            shutil.copy(os.path.join(FORM_DIR, name), work)
        form = os.path.join(work, "Form1.txt")
        with open(form) as f:
            body = f.read()
        with open(form, "w") as f:
            f.write(body.replace('StyleLookup = "Edit1Style1"',
                                 'StyleLookup = "Edit1Style1"\n    Password = True', 1))
        events = Events()
        self.addCleanup(events.close)
        app = self.x.launch([RES_TOOL, "preview", form])
        self.addCleanup(app.kill)
        win = self.x.wait_window("Form1")
        acc = pump(lambda: find_app(app.pid), what="the preview in the registry")
        frame = pump(lambda: acc.childCount > 0 and acc.getChildAtIndex(0), what="the form")
        entry = pump(lambda: pyatspi.findDescendant(
            frame, lambda a: a.getRole() == pyatspi.ROLE_PASSWORD_TEXT), what="the field")
        self.assertIsNone(pyatspi.findDescendant(frame,
                                                 lambda a: a.getRole() == pyatspi.ROLE_ENTRY))
        text = entry.queryText()
        self.x.key("Tab")
        self.x.type_text("ab c\u00e9")
        pump(lambda: text.characterCount == 5, what="the typed characters")
        self.assertEqual(text.getText(0, -1), BULLET * 5)
        self.assertEqual(text.caretOffset, 5)
        word = text.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_WORD_START)
        self.assertEqual((word[0], word[1], word[2]), (BULLET * 5, 0, 5))
        char = text.getTextAtOffset(4, pyatspi.TEXT_BOUNDARY_CHAR)
        self.assertEqual((char[0], char[1], char[2]), (BULLET, 4, 5))
        pump(lambda: events.has("object:text-changed:insert", pyatspi.ROLE_PASSWORD_TEXT,
                                4, BULLET), what="the insertion event")
        heard = [d for t, r, _, d in events.seen
                 if t.startswith("object:text-changed") and r == pyatspi.ROLE_PASSWORD_TEXT]
        self.assertEqual(heard, [BULLET] * 5)
        # A client may type into it; what it reads back is bullets.
        self.assertTrue(entry.queryEditableText().setTextContents("s3cret"))
        self.assertEqual(text.getText(0, -1), BULLET * 6)
        self.assertEqual(text.characterCount, 6)
        win.close()
        self.assertEqual(app.wait_exit(), 0)

    def test_a_form_hidden_leaves_the_tree_with_an_event(self):
        if not TWOFORMS:
            self.skipTest("the two-form example was not given")
        events = Events()
        self.addCleanup(events.close)
        app = self.x.launch([TWOFORMS])
        self.addCleanup(app.kill)
        main = self.x.wait_window("TwoForms")
        second = self.x.wait_window("Second")
        acc = self.connect(app, "TwoForms")
        pump(lambda: sorted(acc.getChildAtIndex(i).name for i in range(acc.childCount)) ==
             ["Second", "TwoForms"], what="both forms in the tree")
        second.close()
        pump(lambda: acc.childCount == 1 and acc.getChildAtIndex(0).name == "TwoForms",
             what="the hidden form to leave the tree")
        pump(lambda: events.has("object:children-changed:remove", pyatspi.ROLE_APPLICATION),
             what="the removal event")
        main.close()
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.stderr_lines(), [])

    def test_a_keys_frame_does_not_wait_for_the_listeners_answer_on_its_release(self):
        # A screen reader's key listener answers each press and each release (whether it
        # consumes the key) before the program may handle it. A typed character's frame is
        # due once the press is handled: while the listener still holds the release, the
        # caret already stands after the new character.
        app, win = self.start()
        _, entry = self.frame_and_entry(self.connect(app))
        text = entry.queryText()
        self.x.key("Tab")
        self.x.type_text("mm")
        pump(lambda: text.getText(0, -1) == "mm", what="the typed text")

        def caret():
            img = win.capture(FIELD[0], FIELD[1] + 20, FIELD[2], 1)
            return caret_column([img.pixel(x, 0) for x in range(img.width)], GREY)

        before = pump(caret, what="the caret after the typed text")
        held = {}

        def listener(event):
            if event.type == pyatspi.KEY_RELEASED_EVENT and event.event_string == "m" \
                    and not held:
                # Held for at most 0.3 s: after half a second without an answer the key goes
                # on as not consumed.
                end = time.monotonic() + 0.3
                moved = None
                while moved is None and time.monotonic() < end:
                    x = caret()
                    moved = x if x is not None and x > before else None
                    time.sleep(0.005)
                held["moved"] = moved
            return False

        pyatspi.Registry.registerKeystrokeListener(
            listener, mask=0, kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
            synchronous=True, preemptive=True)
        self.addCleanup(pyatspi.Registry.deregisterKeystrokeListener, listener, mask=0,
                        kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT))
        self.x.type_text("m")
        pump(lambda: held, what="the key's release at the listener")
        self.assertIsNotNone(held["moved"], "the character's frame waited for the answer on "
                             "the key's release")
        pump(lambda: text.getText(0, -1) == "mmm", what="the third character")

    def test_an_idle_program_makes_no_wake_ups_with_the_bridge_connected(self):
        app, win = self.start()
        self.frame_and_entry(self.connect(app))
        pump(timeout=1.0)  # let the registry's first questions be answered
        before = wake_ups(app.pid)
        time.sleep(3.0)
        self.assertEqual(wake_ups(app.pid) - before, 0)


def mapped(pid, name):
    with open("/proc/%d/maps" % pid) as f:
        return name in f.read()


class WithoutAccessibilityBusTest(unittest.TestCase):
    """No session bus at all: the module is not even loaded. A session bus without the
    accessibility bus: the module is loaded, asks, and leaves everything as it was. Either
    way nothing is printed and the program stays one thread."""

    def test_no_bus_and_a_bus_without_accessibility(self):
        with XServer(dpi=96) as x:
            daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      text=True, start_new_session=True)
            self.addCleanup(daemon.stdout.close)
            self.addCleanup(daemon.wait)
            self.addCleanup(daemon.kill)
            address = daemon.stdout.readline().strip()
            for env, loaded in (({"DBUS_SESSION_BUS_ADDRESS": NO_SESSION_BUS}, False),
                                ({"DBUS_SESSION_BUS_ADDRESS": address}, True)):
                with self.subTest(env=env):
                    app = x.launch([PROGRAM], env=env)
                    win = x.wait_window("Form1")
                    win.wait_pixel(FIELD[0] + 77, FIELD[1] + 20, GREY)
                    x.key("Tab")
                    x.type_text("x")
                    time.sleep(1.0)
                    self.assertEqual(mapped(app.pid, "libtolvanex-atk.so"), loaded)
                    self.assertEqual(len(os.listdir("/proc/%d/task" % app.pid)), 1)
                    win.close()
                    self.assertEqual(app.wait_exit(), 0)
                    self.assertEqual((app.lines(), app.stderr_lines()), ([], []))


def linked_libraries(path):
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


class LinkTest(unittest.TestCase):
    def test_the_program_links_no_accessibility_library(self):
        libs = linked_libraries(PROGRAM)
        # (GLib comes with Pango, and libdbus with SDL's sound libraries, either way.)
        for name in ("libatk-1.0", "libatk-bridge", "libatspi"):
            self.assertFalse(any(lib.startswith(name) for lib in libs), (name, libs))
        # Beside the program in the build, in <prefix>/lib/tolvanex/modules when installed.
        here = os.path.dirname(PROGRAM)
        module = next(p for p in (os.path.join(here, "libtolvanex-atk.so"),
                                  os.path.join(here, "..", "lib", "tolvanex", "modules",
                                               "libtolvanex-atk.so")) if os.path.exists(p))
        self.assertTrue(any(lib.startswith("libatk-bridge") for lib in linked_libraries(module)))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_accessibility.py <path of Tolvanex> [<path of TwoForms> "
                 "[<path of tolvanex-res>]] [unittest options]")
    in_private_session(sys.argv)
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):
        TWOFORMS = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):
        RES_TOOL = os.path.abspath(sys.argv.pop(1))
    # pyatspi calls libatspi's older names, which warn on every use.
    unittest.main(warnings="ignore")
