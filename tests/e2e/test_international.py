"""End-to-end rows of international text: shortcuts under a non-Latin keyboard layout, caret
stops and deletion over clusters (combining marks, Devanagari, Thai, joined emoji, flags, skin
tones), the arrows in right-to-left text, the caret where the direction changes, and the
character boxes an assistive tool reads.

Keys are physical keycodes through XTest; text, caret, selection and character boxes are read
through AT-SPI (a private D-Bus session with the accessibility bus; the script runs itself anew
under dbus-run-session). The X server compiles the layouts us,ru (Alt+Shift switches them) at
start from a rules file of its own (-xkbdir): setxkbmap changes nothing on this Xvfb. Russian is
active when each program starts.

Every row runs first against `zenity --entry` (GTK 3), the control, then against the program;
both results are printed as a table. A row the control fails means the environment (layouts,
fonts, the bus) is broken, and the test fails saying so; the character-box row is measured on
the control but not required of it.

    /usr/bin/python3 tests/e2e/test_international.py build/linux/bin/Tolvanex
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (AccessibilityBus, HarnessError, XServer, in_private_session,  # noqa: E402
                     poll_until)

pyatspi = None
GLib = None

ACCENT = "xe\u0301y"
DEVA = "\u0928\u092E\u0938\u094D\u0924\u0947"  # नमस्ते
THAI = "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48"  # ที่นี่
FAMILY = "\U0001F468\u200D\U0001F469\u200D\U0001F467"
FLAGS = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"
THUMB = "\U0001F44D\U0001F3FD"
HEBREW = "\u05E9\u05DC\u05D5\u05DD"  # שלום
ARABIC = "\u0645\u0631\u062D\u0628\u0627"  # مرحبا
MIXED = "ab \u05E9\u05DC\u05D5\u05DD"
BOXES = "abc \u05E9\u05DC\u05D5\u05DD def"

# The rules file: the usual evdev keycodes and the layouts us and ru, Alt+Shift between them.
RULES = """! model = keycodes
  * = evdev+aliases(qwerty)
! model = geometry
  * = pc(pc104)
! model = symbols
  * = pc+us+ru:2+inet(evdev)+group(alt_shift_toggle)
! model = compat
  * = complete
! model = types
  * = complete
"""


def make_xkb_dir(root):
    path = os.path.join(root, "xkb")
    os.makedirs(os.path.join(path, "rules"))
    for part in ("keycodes", "symbols", "types", "compat", "geometry"):
        os.symlink(os.path.join("/usr/share/X11/xkb", part), os.path.join(path, part))
    for name in ("evdev", "base"):
        with open(os.path.join(path, "rules", name), "w") as f:
            f.write(RULES)
    return path


def pump_once():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def find_text(acc):
    """The editable text object under an accessible (the entry)."""
    def editable(a):
        try:
            return a.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT) and \
                a.queryEditableText() is not None
        except Exception:
            return False
    return pyatspi.findDescendant(acc, editable)


class Subject:
    """What the rows act on: the control (zenity) or the program."""

    def __init__(self, name, x, argv, title, focus_keys):
        self.name = name
        self.x = x
        env = x.env()
        env["GTK_IM_MODULE"] = "gtk-im-context-simple"
        self.app = x.launch(argv, env=env)
        self.win = x.wait_window(title, timeout=20)
        self.win.focus()
        poll_until(self.win.has_focus, what="%s to have the keyboard focus" % name)

        def find():
            pump_once()
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                try:
                    if a is not None and a.get_process_id() == self.app.pid:
                        return find_text(a)
                except Exception:
                    pass
            return None
        self.acc = poll_until(find, timeout=20, what="%s's entry through AT-SPI" % name)
        self.text_iface = self.acc.queryText()
        self.edit = self.acc.queryEditableText()
        for k in focus_keys:
            x.key(k)
        poll_until(lambda: self.acc.getState().contains(pyatspi.STATE_FOCUSED),
                   what="%s's entry to have the focus" % name)

    def state(self):
        t = self.text_iface
        sel = t.getSelection(0) if t.getNSelections() > 0 else None
        return (t.getText(0, -1), t.caretOffset, tuple(sel) if sel else None)

    def settle(self):
        """The state once it has stayed the same for a moment (a key may still be on its way)."""
        last, since = self.state(), time.monotonic()
        end = since + 3
        while time.monotonic() < end:
            time.sleep(0.04)
            now = self.state()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= 0.25:
                break
        return last

    def key(self, combo):
        self.x.key(combo)
        return self.settle()

    def set_text(self, text):
        self.edit.setTextContents(text)
        poll_until(lambda: self.text_iface.getText(0, -1) == text,
                   what="%s to hold %r" % (self.name, text))
        self.key("End")

    def stops(self, key, start_key="Home"):
        """The caret's places after each press of `key` from `start_key` until it stays."""
        self.key(start_key)
        out = []
        for _ in range(12):
            before = self.state()[1]
            after = self.key(key)[1]
            if after == before:
                break
            out.append(after)
        return " ".join(map(str, out))

    def boxes(self, text):
        """How many characters have an empty box, and how many pairs of boxes overlap."""
        self.set_text(text)
        boxes = []
        for i in range(len(text)):
            b = self.text_iface.getCharacterExtents(i, pyatspi.DESKTOP_COORDS)
            boxes.append((b[0], b[0] + b[2]))
        empty = sum(1 for a, b in boxes if b - a <= 0)
        boxes.sort()
        overlaps = sum(1 for i in range(1, len(boxes)) if boxes[i][0] < boxes[i - 1][1])
        return empty, overlaps

    def caret_columns(self, caret_keys):
        """The columns (root x) where the caret is drawn after `caret_keys` from Home: where
        the line is darker than with the caret after the first character (a place inside a
        run of one direction, where no weak caret shows)."""
        box = self.text_iface.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
        y = box[1] + box[3] // 2
        x0 = box[0] - 40

        def row():
            img = self.x.capture(x0, y, 260, 1)
            return [img.pixel(i, 0) for i in range(img.width)]

        def lum(p):
            return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)
        self.key("Home")
        for k in caret_keys:
            self.key(k)
        time.sleep(0.2)
        with_caret = row()
        self.key("Home")
        self.key("Right")
        time.sleep(0.2)
        reference = row()
        return [x0 + i for i, (a, b) in enumerate(zip(with_caret, reference))
                if lum(a) + 150 < lum(b)]

    def close(self):
        self.app.kill()


class Keyboard:
    """The server's layout group, switched with Alt+Shift."""

    def __init__(self, x):
        self.x = x
        self.russian = False

    def use(self, russian):
        if self.russian != russian:
            self.x.key("alt+Shift_L")
            self.russian = russian
            time.sleep(0.2)


def run_rows(s, kb, results):
    def row(name, value, expected=None):
        results[name] = (value, None if expected is None else value == expected)

    # Shortcuts with Russian active since the start, then on us.
    s.set_text("hello")
    st = s.key("ctrl+a")
    a = st[2] in ((0, 5), (5, 0))
    s.key("ctrl+c")
    c = s.x.get_clipboard() == "hello"
    st = s.key("ctrl+x")
    x = st[0] == "" and s.x.get_clipboard() == "hello"
    s.x.set_clipboard("pasted")
    s.set_text("")
    st = s.key("ctrl+v")
    v = st[0] == "pasted"
    kb.use(False)
    s.key("End")
    st = s.key("ctrl+a")
    a_us = st[2] in ((0, len(st[0])), (len(st[0]), 0)) and st[0] != ""
    acts = "".join(k for k, ok in zip("ACXV", (a, c, x, v)) if ok)
    row("ru: Ctrl+A/C/X/V", "act: %s; on us Ctrl+A %s" % (acts or "none", "acts" if a_us else
                                                          "nothing"),
        "act: ACXV; on us Ctrl+A acts")

    for label, text, right, delete_text in (
            ("x e U+0301 y", ACCENT, "1 3 4", "xy"),
            ("Devanagari", DEVA, "1 2 4 6", DEVA[1:]),
            ("Thai", THAI, "3 6", THAI[3:]),
            ("ZWJ family", FAMILY, "5", ""),
            ("flags", FLAGS, "2 4", FLAGS[2:]),
            ("skin tone", THUMB, "2", "")):
        s.set_text(text)
        row(label + ": Right stops", s.stops("Right"), right)
        s.key("Home")
        if label.startswith("x e"):
            s.key("Right")  # Delete before the e
            row(label + ": Delete before e", s.key("Delete")[0], delete_text)
        else:
            row(label + ": Delete at start", s.key("Delete")[0], delete_text)
        s.set_text(text)
        after = s.key("BackSpace")[0]
        expected = {"Devanagari": DEVA[:-1], "Thai": THAI[:-1], "x e U+0301 y": ACCENT[:-1],
                    "flags": FLAGS[:2]}.get(label, "")
        row(label + ": Backspace at end", after, expected)

    for label, text, n in (("Hebrew", HEBREW, "1 2 3 4"), ("Arabic", ARABIC, "1 2 3 4 5")):
        s.set_text(text)
        row(label + ": Right from Home", s.stops("Right"), "")
        row(label + ": Left from Home", s.stops("Left"), n)

    # The caret after "ab " in "ab שלום", and where a typed x appears.
    s.set_text(MIXED)
    cols = s.caret_columns(["Right", "Right", "Right"])
    s.key("Home")
    for _ in range(3):
        s.key("Right")
    s.x.type_text("x")
    poll_until(lambda: s.text_iface.getText(0, -1) == "ab x" + HEBREW, what="the typed x")
    xbox = s.text_iface.getCharacterExtents(3, pyatspi.DESKTOP_COORDS)
    near = min((abs(c - xbox[0]) for c in cols), default=None)
    row("mixed: caret to typed x", "carets %s; x at %d; nearest %s px" % (
        [c - xbox[0] for c in cols], xbox[0], near), None)
    results["mixed: caret to typed x"] = (results["mixed: caret to typed x"][0],
                                          near is not None and near <= 3)

    for label, text in (("Thai", THAI), ("mixed", BOXES)):
        empty, overlaps = s.boxes(text)
        row(label + ": character boxes", "%d empty, %d overlapping" % (empty, overlaps),
            "0 empty, 0 overlapping")


def main(argv):
    global pyatspi, GLib
    if len(argv) < 2:
        sys.exit("usage: test_international.py PROGRAM")
    program = os.path.abspath(argv[1])
    in_private_session(argv)
    for tool in ("zenity", "xclip"):
        if not shutil.which(tool):
            sys.exit("environment: %s is missing (bash scripts/install-deps)" % tool)
    root = tempfile.mkdtemp(prefix="tvx-intl-")
    results = {}
    started = time.monotonic()
    try:
        xkb = make_xkb_dir(root)
        with XServer(dpi=96, xvfb_args=["-xkbdir", xkb]) as x, \
                AccessibilityBus(x, enabled=True):
            os.environ["DISPLAY"] = x.display
            import pyatspi as p
            from gi.repository import GLib as g
            pyatspi, GLib = p, g
            x.start_settings_manager({"Net/CursorBlink": 0})
            kb = Keyboard(x)
            for name in ("zenity", "program"):
                kb.use(True)  # Russian active when the program starts
                if name == "zenity":
                    s = Subject(name, x, ["zenity", "--entry", "--title", "Intl control"],
                                "Intl control", [])
                else:
                    s = Subject(name, x, [program], "Form1", ["Tab"])
                results[name] = {}
                try:
                    run_rows(s, kb, results[name])
                finally:
                    s.close()
    except HarnessError as e:
        print("environment: %s" % e)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    rows = list(results["zenity"].keys())
    print("%-34s | %-40s | %s" % ("row", "GTK 3 (zenity)", "Tolvanex"))
    for r in rows:
        z, zok = results["zenity"][r]
        t, tok = results["program"].get(r, ("-", False))
        mark = lambda ok: "" if ok is None else (" ok" if ok else " FAIL")  # noqa: E731
        print("%-34s | %-40s | %s" % (r, repr(z)[1:-1] + mark(zok), repr(t)[1:-1] + mark(tok)))
    print("took %.0f s" % (time.monotonic() - started))
    control_broken = [r for r in rows if results["zenity"][r][1] is False and
                      not r.endswith("character boxes")]
    if control_broken:
        print("environment: the control (zenity) failed %s" % ", ".join(control_broken))
        return 1
    failed = [r for r in rows if results["program"][r][1] is False]
    if failed:
        print("FAILED: %s" % ", ".join(failed))
        return 1
    print("all rows passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
