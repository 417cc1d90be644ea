"""Typing Japanese through an input method, end to end: ibus-daemon with Debian's ibus-anthy on a
private Xvfb inside a private D-Bus session, romaji typed through XTest.

The same rows run first against `zenity --entry` (GTK 3 with ibus's GTK module), the control:
when the control fails a row, the environment (ibus, the engine, the fonts) is broken, and the
test fails saying so. Then against the program. A table of both is printed at the end, and the
screenshots of the program's composition and of its candidate list are written to the build
folder (their paths are printed).

    /usr/bin/python3 tests/e2e/test_ime.py build/linux/bin/Tolvanex

Rows:
  commit       `nihongo` Space Return gives 日本語 (read back through the clipboard)
  candidates   the candidate list opens within 40 px below the caret
  backspace    Backspace inside a composition edits the composition, not the text
  unfocused    keys typed while no field has the focus leave nothing behind after Tab
               (the program only: zenity's entry always has the focus)
  focus-out    a composition under way when the window loses the keyboard is dropped (what
               GTK does with ibus-anthy's defaults), and typing goes on normally after
  latin        with the engine switched off, keys type Latin letters
  dead-key     with the US international layout, ´ then e gives é
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from Xlib import X, XK  # noqa: E402
from harness import HarnessError, XServer, in_private_session, poll_until  # noqa: E402
from pngwrite import write_png  # noqa: E402

XK.load_keysym_group("xkb")  # the dead keys' names

SENTINEL = "\u2205sentinel"
CANDIDATE_REACH = 40  # the candidate list's top lies at most this far below the caret's bottom


class BrokenEnvironment(Exception):
    """The control failed: ibus, its engine or the session does not work here."""


def session_env(root, name):
    """Private folders: the XDG ones shared by the runs (the session's dconf service, started
    once, keeps its database there, and ibus its address), a home of its own for each run
    (anthy learns what is committed, in the home). The input method variables, and Debian's
    python3 first on PATH for the engine (a python3 of another installation lacks its
    modules)."""
    env = {}
    for var, sub in (("HOME", "home-" + name), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                     ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[var] = path
    env["GSETTINGS_BACKEND"] = "dconf"
    env["PATH"] = "/usr/bin:" + os.environ.get("PATH", "")
    env["GTK_IM_MODULE"] = "ibus"
    env["XMODIFIERS"] = "@im=ibus"
    env["SDL_IM_MODULE"] = "ibus"
    env["NO_AT_BRIDGE"] = "1"
    # GTK's ibus module hands keys on one at a time and waits for each answer, as SDL does:
    # keys typed as fast as XTest types them otherwise overtake the engine's answers.
    env["IBUS_ENABLE_SYNC_MODE"] = "1"
    env["LANG"] = "C.UTF-8"
    return env


class InputMethod:
    """ibus-daemon (with its panel, which draws the candidate list) and anthy as the engine,
    in Hiragana mode."""

    def __init__(self, x, env, log_path):
        self.x = x
        self.env = dict(x.env())
        self.env.update(env)
        # Services the bus starts (dconf) take the private folders too.
        self.run(["dbus-update-activation-environment"] + ["%s=%s" % kv for kv in env.items()])
        # Debian's anthy starts in Latin mode; 0 is Hiragana. The engine is the only one.
        self.run(["gsettings", "set", "org.freedesktop.ibus.engine.anthy.common", "input-mode",
                  "0"])
        self.run(["gsettings", "set", "org.freedesktop.ibus.general", "preload-engines",
                  "['anthy', 'xkb:us::eng', 'xkb:us:intl:eng']"])
        self.log = open(log_path, "w")
        self.start("ibus did not switch to anthy")

    def start(self, failure):
        """Starts ibus-daemon (again, after it ended) and waits for anthy; `failure` heads the
        error when it does not come."""
        self.proc = subprocess.Popen(["ibus-daemon", "--replace", "--verbose"], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        try:
            self.use("anthy", timeout=40)
        except HarnessError as e:
            raise BrokenEnvironment("%s: %s" % (failure, e))

    def run(self, argv, check=True):
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30)
        if check and r.returncode != 0:
            raise BrokenEnvironment("%s failed: %s" % (" ".join(argv), r.stderr.strip()))
        return r

    def engine(self):
        r = self.run(["ibus", "engine"], check=False)
        return r.stdout.strip() if r.returncode == 0 else None

    def use(self, name, timeout=15):
        """Switches the global engine; a request is repeated only every two seconds (each new
        one cancels an engine still starting)."""
        end = time.monotonic() + timeout
        while True:
            if self.engine() == name:
                return
            self.run(["ibus", "engine", name], check=False)
            try:
                poll_until(lambda: self.engine() == name, timeout=2, what="engine " + name)
                return
            except HarnessError:
                if time.monotonic() > end:
                    raise

    def candidate_window(self):
        """(x, y, width, height) of the candidate list on the screen, or None while it is not
        shown: from `xwininfo -root -tree`, the panel's top-level windows that are mapped and
        larger than a stub."""
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=self.x.env(),
                             capture_output=True, text=True, timeout=10).stdout
        for line in out.splitlines():
            m = re.match(r'\s+(0x[0-9a-f]+) "ibus-ui-gtk3".*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s',
                         line + " ")
            if not m:
                continue
            wid, w, h, left, top = int(m.group(1), 16), *map(int, m.group(2, 3, 4, 5))
            if w < 30 or h < 30:
                continue
            try:
                win = self.x.d.create_resource_object("window", wid)
                if win.get_attributes().map_state != X.IsViewable:
                    continue
            except Exception:
                continue
            return (left, top, w, h)
        return None

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        self.log.close()


def find_caret(image, ox, oy):
    """The caret in a captured image: the rightmost thin vertical run of dark pixels at least
    10 px tall (a steady caret; text glyphs lie left of it). (x, top, bottom) in root
    coordinates, or None."""
    def dark(x, y):
        p = image.pixel(x, y)
        return ((p >> 16) & 255) < 90 and ((p >> 8) & 255) < 90 and (p & 255) < 90

    best = None
    for x in range(image.width):
        run = top = 0
        longest = (0, 0)
        for y in range(image.height):
            if dark(x, y):
                if run == 0:
                    top = y
                run += 1
                if run > longest[0]:
                    longest = (run, top)
            else:
                run = 0
        if longest[0] >= 10:
            best = (ox + x, oy + longest[1], oy + longest[1] + longest[0])
    return best


class Subject:
    """What the rows act on: the control (zenity) or the program."""

    def __init__(self, name, x, argv, title, env, focus_keys):
        self.name = name
        self.x = x
        self.app = x.launch(argv, env=env)
        self.win = x.wait_window(title, timeout=20)
        self.focus_keys = focus_keys
        self.field_area = None  # (x, y, w, h) in client device pixels where the caret lives

    def focus_field(self):
        for k in self.focus_keys:
            self.x.key(k)

    def text(self, expect=None, timeout=6):
        """The field's text, read as a person would: select all, copy, read the clipboard.
        With `expect`, repeats until the text is that (the input method answers
        asynchronously). None when nothing was copied (an empty field)."""
        end = time.monotonic() + timeout
        while True:
            self.x.set_clipboard(SENTINEL)
            poll_until(lambda: self.x.get_clipboard() == SENTINEL, what="the clipboard")
            self.x.key("ctrl+a")
            self.x.key("ctrl+c")
            try:
                poll_until(lambda: self.x.get_clipboard() != SENTINEL, timeout=1.0, what="copy")
            except HarnessError:
                pass
            got = self.x.get_clipboard()
            got = None if got == SENTINEL else got
            # The selection goes, so that what is typed next is added, not put in its place.
            self.x.key("End")
            if expect is None or got == expect or time.monotonic() > end:
                return got
            time.sleep(0.2)

    def clear(self):
        self.x.key("ctrl+a")
        self.x.key("BackSpace")

    def caret(self):
        wx, wy, ww, wh = self.win.geometry()
        ax, ay, aw, ah = self.field_area or (0, 0, ww, wh)
        return find_caret(self.x.capture(wx + ax, wy + ay, aw, ah), wx + ax, wy + ay)


def type_slowly(x, text):
    """Types romaji as a person does, a key at a time."""
    for ch in text:
        x.type_text(ch)
        time.sleep(0.05)


def settle(seconds=0.6):
    # The engine runs in Python in another process: its answers to keys come asynchronously.
    time.sleep(seconds)


def run_rows(s, ime, shots):
    """Runs every row on a subject; returns {row: (ok, detail)}."""
    x = s.x
    rows = {}

    if s.name == "program":
        # No field focused: keys compose nothing, and nothing is left after Tab.
        type_slowly(x, "nihongo")
        settle()
        cand = ime.candidate_window()
        x.key("space")
        x.key("Return")
        settle()
        s.focus_field()
        got = s.text()
        rows["unfocused"] = (got is None and cand is None,
                             "field %r after Tab; candidate list %s" % (got, cand))
    else:
        rows["unfocused"] = (None, "- (the entry has the focus)")
        s.focus_field()

    # A first conversion loads anthy's dictionary (slow under load): done once, then dropped.
    type_slowly(x, "a")
    settle()
    x.key("space")
    settle(1.5)
    x.key("Escape")
    settle(0.3)
    x.key("Escape")
    settle()
    s.clear()

    # nihongo Space (convert) Space (the candidate list) Return (commit). A fresh anthy
    # ranks にほんご first and 日本語 second: the second Space opens the list on 日本語.
    before = s.caret()
    type_slowly(x, "nihongo")
    settle()
    during = s.caret()
    if shots:
        path = os.path.join(shots, "ime-composition.png")
        write_png(path, s.win.capture())
        print("screenshot of the composition: %s" % path)
    moved = before and during and during[0] > before[0]
    rows["caret moves"] = (bool(moved), "caret x %s before, %s composing"
                           % (before and before[0], during and during[0]))
    x.key("space")
    settle(1.0)
    x.key("space")
    try:
        cand = poll_until(ime.candidate_window, timeout=6, what="the candidate list")
    except HarnessError:
        cand = None
    settle(0.3)
    caret = s.caret()
    if shots:
        path = os.path.join(shots, "ime-candidates.png")
        wx, wy, ww, wh = s.win.geometry()
        right = max(wx + ww, (cand[0] + cand[2]) if cand else 0)
        bottom = max(wy + wh, (cand[1] + cand[3]) if cand else 0)
        write_png(path, x.capture(wx, wy, right - wx, bottom - wy))
        print("screenshot of the candidate list: %s" % path)
    if cand and caret:
        below = cand[1] - caret[2]
        left = cand[0] - caret[0]
        ok = -2 <= below <= CANDIDATE_REACH and abs(left) <= CANDIDATE_REACH
        rows["candidates"] = (ok, "list at (%d, %d), %d px below and %d px right of the caret "
                              "(x %d, y %d-%d)" % (cand[0], cand[1], below, left, *caret))
    else:
        rows["candidates"] = (False, "list %s, caret %s" % (cand, caret))
    x.key("Return")
    got = s.text("日本語")
    # anthy's order of candidates is its own (it learns what was committed, so the order moves
    # between tries): when the list's current one was not 日本語, the word is typed again and
    # one more Space goes further down the list.
    spaces = 2
    while got != "日本語" and spaces < 8:
        spaces += 1
        s.clear()
        type_slowly(x, "nihongo")
        settle()
        for _ in range(spaces):
            x.key("space")
            settle()
        x.key("Return")
        got = s.text("日本語")
    rows["commit"] = (got == "日本語", "field %r after %d Spaces" % (got, spaces))

    def composing_after_kana():
        """An empty field; かな committed, then にほn composing behind it."""
        s.clear()
        type_slowly(x, "kana")
        settle()
        x.key("Return")
        s.text("かな")
        type_slowly(x, "nihon")
        settle()

    # Backspace inside a composition.
    composing_after_kana()
    x.key("BackSpace")
    settle()
    x.key("Return")
    got = s.text("かなにほ")
    rows["backspace"] = (got == "かなにほ", "field %r" % got)

    # The window loses the keyboard mid-composition, gets it back; typing goes on.
    composing_after_kana()
    other = x.root.create_window(0, 0, 60, 60, 0, X.CopyFromParent)
    other.map()
    x.d.sync()
    other.set_input_focus(X.RevertToParent, X.CurrentTime)
    x.d.sync()
    settle(1.0)
    s.win.focus()
    settle(1.0)
    type_slowly(x, "ne")
    settle()
    x.key("Return")
    got = s.text("かなね")
    other.destroy()
    x.d.sync()
    rows["focus-out"] = (got == "かなね", "field %r (the composition %s)"
                         % (got, "dropped" if got == "かなね" else "not dropped"))

    # Latin with the engine switched off.
    s.clear()
    ime.use("xkb:us::eng")
    s.win.focus()
    settle()
    type_slowly(x, "abc")
    got = s.text("abc")
    rows["latin"] = (got == "abc", "field %r" % got)

    # A dead key: US international, ´ then e.
    s.clear()
    ime.run(["setxkbmap", "-display", x.display, "-layout", "us", "-variant", "intl"],
            check=False)
    ime.use("xkb:us:intl:eng")
    s.win.focus()
    settle()
    x.key("dead_acute")
    x.key("e")
    got = s.text("é")
    rows["dead-key"] = (got == "é", "field %r" % got)
    ime.use("anthy")
    return rows


ORDER = ["commit", "caret moves", "candidates", "backspace", "unfocused", "focus-out", "latin",
         "dead-key"]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: test_ime.py PROGRAM")
    program = os.path.abspath(sys.argv[1])
    in_private_session(sys.argv)
    for tool in ("ibus-daemon", "xwininfo", "zenity", "gsettings", "setxkbmap"):
        if not shutil.which(tool):
            sys.exit("environment: %s is missing (bash scripts/install-deps)" % tool)
    if not os.path.exists("/usr/libexec/ibus-engine-anthy"):
        sys.exit("environment: ibus-anthy is missing (bash scripts/install-deps)")
    shots = os.path.join(os.path.dirname(os.path.dirname(program)), "screenshots")
    os.makedirs(shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="tvx-ime-")
    started = time.monotonic()
    results = {}
    try:
        for name in ("zenity", "program"):
            env = session_env(root, name)
            with XServer(dpi=96) as x:
                # A steady caret in both, so that a screenshot finds it.
                x.start_settings_manager({"Net/CursorBlink": 0})
                ime = InputMethod(x, env, os.path.join(root, "ibus-%s.log" % name))
                try:
                    if name == "zenity":
                        s = Subject(name, x, ["zenity", "--entry", "--title", "IME control"],
                                    "IME control", env, [])
                        # The entry (below the label, above the buttons).
                        s.field_area = (4, 28, 186, 40)
                    else:
                        s = Subject(name, x, [program], "Form1", env, ["Tab"])
                        # The field (logical 160, 112, 153 x 41 at scale 1).
                        s.field_area = (160, 112, 153, 41)
                    settle(1.0)
                    results[name] = run_rows(s, ime, shots if name == "program" else None)
                    s.app.kill()
                finally:
                    ime.close()
            if name == "zenity":
                failed = [r for r, (ok, _) in results[name].items() if ok is False]
                if failed:
                    for r in ORDER:
                        print("zenity %-12s %s" % (r, results[name][r][1]))
                    raise BrokenEnvironment("the control (zenity) failed %s: ibus, anthy or the "
                                            "fonts do not work in this environment"
                                            % ", ".join(failed))
    except BrokenEnvironment as e:
        print("environment: %s" % e)
        return 1
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("\n%-12s | %-6s | %-7s | %s" % ("row", "zenity", "program", "program's detail"))
    ok = True
    for r in ORDER:
        z, zdetail = results.get("zenity", {}).get(r, (None, "not run"))
        p, detail = results["program"][r]
        ok = ok and p is not False
        mark = {True: "pass", False: "FAIL", None: "-"}
        print("%-12s | %-6s | %-7s | %s" % (r, mark[z], mark[p], detail))
        print("%-12s   zenity: %s" % ("", zdetail))
    print("\n%.1f s" % (time.monotonic() - started))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
