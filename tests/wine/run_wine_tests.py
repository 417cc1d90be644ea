#!/usr/bin/python3
"""The Windows builds under Wine, on a private Xvfb: the 64-bit twin under wine64, and the
shipped 32-bit file in a 32-bit prefix (Wine's 32-bit half; on a kernel without 32-bit x86
support through qemu-i386, see scripts/install-wine32).

    /usr/bin/python3 tests/wine/run_wine_tests.py [--arch win64|win32] [--bin DIR]
                                                  [--planting-bin DIR]
                                                  [--only demo|app|session|depth|position|words|uia|ime|
                                                         preview|planting]

One Wine prefix is made per run in a temporary folder (no Mono or Gecko prompts) and removed
at the end. The groups of checks (demo only in the 64-bit run):

  demo  the Win32 backend on its own (tvx_win32_demo): its self-check of the services (the
        Direct2D canvas's rounded and open rectangles, drawn offscreen, among them), then a
        window at its designed place and size with a rectangle, text and an image, keys and
        typed text (surrogate pairs included) reaching it, the native popup menu, an owned
        error box centred over it, and exit code 0 on Alt+F4
  app   the program (Tolvanex.exe): "Form1" with a 502 x 306 client area at (690, 390), the
        field's grey rectangle, the frame image over it (Windows 10 setting), Tab and typing
        (read back through the clipboard), exit code 0 after Alt+F4; at display scale 1.5 the
        window at (1035, 585) with a 753 x 459 client area; the build without TFORM1
        shows "Application Error" and ends with exit code 1; with the prefix set to Windows 7
        the rectangle is drawn without a frame image; started by "start /max" and with show
        command 7 in its STARTUPINFO (through the probe), the window is zoomed and iconic with
        its restored place the designed one, and closing ends with exit code 0; the window's
        big and small icons, as WM_GETICON and its class answer, are MAINICON's by size and
        pixels (tvx_window_check, in-process); the form's first frame opens no font, and the
        field's caret at the focus and after the first key is the same with the fonts opened
        then as with them opened by the loop's first wait (tvx_first_frame_test, in-process,
        twice); last, the session's end while that box is up ends the build without TFORM1
        with exit code 1
  session the session's end (wineboot --end-session) while the program runs: the program ends
        with exit code 0, and tvx_session_end.exe (the same program with its shut-down steps
        recorded to a file) shows that the main form was closed, the forms destroyed and the
        units finalised inside WM_ENDSESSION, before the process ended; tvx_failure_report.exe:
        a failure whose "Error" box cannot be made is reported (Wine's debugstr and eventlog
        channels) and the loop goes on; the session's end while the box is up, with a failing
        close query and unit finalisation, reports both and still destroys the forms,
        finalises the units and ends with exit code 0
  position tvx_position.exe: one probe form for each Position value, each window's outer
        top-left corner and size as the table in tests/e2e/positions.py gives them for Wine;
        closing the main form ends the program with exit code 0, within 10 s in the 64-bit
        run (its windows unmanaged: see run_position)
  words tvx_word_check.exe: the word-boundary table of tests/wordbreak with Uniscribe's
        boundaries (Ctrl+Left/Right, Ctrl+Backspace/Delete, double click)
  depth tolvanex-res.exe, linked with the program's 1 MiB stack, reads a stream nested to the
        reader's limit and refuses one nested deeper, with the result and the message of the
        Linux build; it refuses a folder and a device (NUL) at once with one line and exit code
        1, and replaces an existing output through a new file renamed over it
  uia   UI Automation: in both runs, the backend's providers over stand-in nodes and
        the program's own form, each checked in-process through COM (tvx_uia_provider_test,
        tvx_uia_form_test, the form at display scales 1 and 1.5, and once with "hello wörld"
        typed through the X server, read back by the Value pattern); in both runs Tolvanex.exe
        read from another process by tvx_uia_client: "Form1" (Window) with its child the
        field (Edit, focusable, focused after Tab), and whatever this Wine's client side can
        read besides (Value, bounds, SetValue, events: each checked when Wine has the call,
        else an INFO line says it lacks it); the program started six times over, each start
        answering the client's first reading, and once more with Wine's RPC trace: after the
        client let go, the automation core's node and provider interfaces are still
        registered (ending them can freeze COM in the program, see UiaWineWorkaround.cpp); last
        (64-bit run), what the "Application Error" box shows to UI Automation and to Active
        Accessibility (INFO lines)

  ime   input methods, in both runs: tvx_ime_form_test checks the program's form in-process at
        display scales 1 and 1.5: no input context and no system caret until the field has
        the focus; then, as the caret moves (typing, Home, End), the composition window's
        point (ImmGetCompositionWindow), the candidate window's excluded rectangle
        (ImmGetCandidateWindow) and the hidden system caret (GetCaretPos) at the field's
        caret; a composition set through the input context leaves the text alone and its
        result (CPS_COMPLETE) reaches the field once, its copies as WM_IME_CHAR and WM_CHAR
        dropped; a press in the field drops a composition, in the input method too; text
        input off and on

  preview (64-bit run) tolvanex-res.exe preview of a copy of resources/form/Form1.txt: the
        window's title follows saves of its Caption, written in place and written anew and
        renamed over it, within a few seconds; a syntax error keeps the form and shows the
        failure in the red bar across the window (read from the screen) and, with the text's
        line and column, on stderr; the next good save clears it; closing ends it with exit
        code 0; idle, it uses no processor time. The median time from a save to the new title
        (as the probe, itself a Wine start, sees it) is printed.

  planting (both runs) stand-ins that record their loading (tvx_planted.dll) planted under the
        names of the DLLs the program loads that are no KnownDLL, and of what those pull in
        (PLANTED_DLLS), beside a copy of Tolvanex.exe and in the folder it starts from, with
        Wine told to prefer native DLLs of those names: none is loaded, the program paints, takes
        keys (Ctrl+Left stops at a word, through Uniscribe), answers UI Automation and closes
        with exit code 0, and Wine's +loaddll trace shows each from the system folder, Wine's
        own copy; tvx_dll_fallback.exe, a process that never restricts its DLL search, loads
        the same DLLs by their full path as the backend does where SetDefaultDllDirectories
        is missing, and neither they nor their dependencies come from the stand-ins
        (docs/hardening.md)

Every check prints one PASS/FAIL line; the exit code is 1 when any failed. Windows-side facts
(window rectangles, dialog texts, the clipboard) come from tvx_wine_probe.exe run in the same
prefix; pixels come from the X server.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import HarnessError, XServer, poll_until  # noqa: E402
from positions import POSITIONS, expected_rows  # noqa: E402


def clipboard_once(wine, want, what):
    """The Windows clipboard's text once it is `want` (within a step's time), else what it
    holds then."""
    try:
        return poll_until(lambda: wine.probe("clipboard") == want and want, STEP_TIMEOUT, what)
    except HarnessError:
        return wine.probe("clipboard")


def windows_path(path):
    """A Unix path as Wine's programs name it: the Z: drive is the Unix root."""
    return "Z:" + path.replace("/", "\\")


def _first(*paths):
    return next((p for p in paths if p and os.path.exists(p)), paths[-1])


# Each run's loader; both use the native 64-bit wineserver, which serves 32-bit processes too
# (the 32-bit one would itself run emulated).
ARCHES = {
    "win64": {"wine": _first("/usr/lib/wine/wine64", shutil.which("wine64"), "wine"),
              "winearch": "win64"},
    "win32": {"wine": _first("/usr/lib/wine/wine", "wine"), "winearch": "win32"},
}
WINESERVER = _first("/usr/lib/wine/wineserver64", shutil.which("wineserver"), "wineserver")

# Wine starts slowly, the more so on a busy machine; the 32-bit run may be emulated, which
# multiplies these (see main).
START_TIMEOUT = 120
STEP_TIMEOUT = 30

# The field's rectangle in client coordinates: the field at (160, 112), the rectangle at (5, 4)
# inside it, 145 x 33.
RECT = (165, 116, 145, 33)
GREY = 0xE0E0E0
BLACK = 0x000000


class Results:
    def __init__(self):
        self.failures = 0

    def check(self, name, ok, detail=""):
        print(("PASS  " if ok else "FAIL  ") + name + ("" if ok or not detail else ": " + detail),
              flush=True)
        if not ok:
            self.failures += 1
        return ok


class Wine:
    """A private Wine prefix on the given X server."""

    def __init__(self, x, bindir, arch="win64"):
        self.wine = ARCHES[arch]["wine"]
        self.x = x
        # Absolute: programs are started with the bin folder as their working folder.
        self.bindir = os.path.abspath(bindir)
        self.arch = arch
        self.prefix = tempfile.mkdtemp(prefix="tvx-wine-")
        self.env = x.env()
        self.env.update({"WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                         "WINEARCH": ARCHES[arch]["winearch"], "WINESERVER": WINESERVER,
                         "WINEDLLOVERRIDES": "mscoree,mshtml="})
        t = time.monotonic()
        subprocess.run([self.wine, "wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=900, check=True)
        # Let the prefix's start-up services finish before the first program runs.
        subprocess.run([WINESERVER, "-w"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=900)
        print(f"prefix ({arch}) made in {time.monotonic() - t:.0f} s", flush=True)
        self.keeper = None
        self.keep()

    def keep(self):
        """Starts the prefix's services and desktop from a program with no pipes of ours, kept
        alive until close. They inherit the standard handles of the program that starts them:
        started by a program run here to its end, they would hold its output pipe open, and
        reading that program's output would wait until the time ran out."""
        if self.keeper and self.keeper.poll() is None:
            return
        ready = os.path.join(self.prefix, "keeper-ready")
        if os.path.exists(ready):
            os.remove(ready)
        self.keeper = subprocess.Popen(
            [self.wine, os.path.join(self.bindir, "tvx_wine_probe.exe"), "keep",
             windows_path(ready)], env=self.env, cwd=self.bindir,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll_until(lambda: os.path.exists(ready), START_TIMEOUT, "the prefix's services")

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        if self.keeper:
            try:
                self.keeper.wait(timeout=STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.keeper.kill()
        shutil.rmtree(self.prefix, ignore_errors=True)

    def set_version(self, version):
        """The Windows version Wine reports (win10, win7, ...)."""
        subprocess.run([self.wine, "reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/d", version,
                        "/f"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=STEP_TIMEOUT * 4, check=True)

    def set_dpi(self, dpi):
        """The display's DPI (96 is scale 1.0, 144 is 1.5); programs read it at start."""
        subprocess.run([self.wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=STEP_TIMEOUT * 4, check=True)

    def set_managed(self, managed):
        """Whether Wine's X11 driver hands top-level windows to a window manager (its default).
        A managed window is unmapped only once a window manager has acknowledged its mapping
        (the WM_STATE property): on an X server without one, the driver waits 2 s for that
        before each window is hidden or destroyed."""
        key = r"HKCU\Software\Wine\X11 Driver"
        cmd = (["reg", "add", key, "/v", "Managed", "/d", "N", "/f"] if not managed else
               ["reg", "delete", key, "/v", "Managed", "/f"])
        subprocess.run([self.wine] + cmd, env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=STEP_TIMEOUT * 4)

    def launch(self, exe, *args, env=None):
        return self.x.launch([self.wine, os.path.join(self.bindir, exe)] + list(args),
                             env=dict(self.env, **(env or {})), cwd=self.bindir)

    def run(self, exe, *args, timeout=None):
        """Runs a console program to its end: (exit code, stdout, stderr)."""
        r = subprocess.run([self.wine, os.path.join(self.bindir, exe)] + list(args), env=self.env,
                           capture_output=True, timeout=timeout or STEP_TIMEOUT * 4,
                           cwd=self.bindir)
        return (r.returncode, r.stdout.decode("utf-8", "replace").replace("\r\n", "\n"),
                r.stderr.decode("utf-8", "replace").replace("\r\n", "\n"))

    def end_session(self):
        """Ends the Windows session as a log-off does: every window is asked and told
        (WM_QUERYENDSESSION, WM_ENDSESSION), then the remaining processes are ended."""
        subprocess.run([self.wine, "wineboot", "--end-session"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=STEP_TIMEOUT * 4)
        self.keep()

    def probe(self, *args, timeout=None):
        r = subprocess.run([self.wine, os.path.join(self.bindir, "tvx_wine_probe.exe")] + list(args),
                           env=self.env, capture_output=True, timeout=timeout or STEP_TIMEOUT * 4,
                           cwd=self.bindir)
        out = r.stdout.decode("utf-8", "replace").strip().splitlines()
        return json.loads(out[-1]) if out else None

    def window(self, title, timeout_s):
        return self.probe("window", title, str(int(timeout_s * 1000)), timeout=timeout_s + 60)

    def dialog(self, title, timeout_s):
        return self.probe("dialog", title, str(int(timeout_s * 1000)), timeout=timeout_s + 60)


def capture_client(x, info, left, top, width, height):
    """Pixels of a rectangle of a window's client area (Windows' client origin is the root
    position: Wine without a window manager maps windows where Windows puts them)."""
    cx, cy = info["client"][0], info["client"][1]
    return x.capture(cx + left, cy + top, width, height)


def rect_pixels(x, info):
    img = capture_client(x, info, *RECT)
    return [[img.pixel(i, j) for i in range(img.width)] for j in range(img.height)]


def ring(pixels):
    """The outermost pixels of a captured rectangle, clockwise."""
    h, w = len(pixels), len(pixels[0])
    return (pixels[0] + [pixels[j][w - 1] for j in range(1, h)] + pixels[h - 1][-2::-1] +
            [pixels[j][0] for j in range(h - 2, 0, -1)])


def interior(pixels):
    return [p for row in pixels[1:-1] for p in row[1:-1]]


def plain_rectangle(pixels):
    """The rectangle as drawn without a frame image: black outermost pixels, grey inside."""
    return all(p == BLACK for p in ring(pixels)) and all(p == GREY for p in interior(pixels))


def focus_x_window(x, title):
    w = x.wait_window(title, timeout=STEP_TIMEOUT)
    w.focus()
    return w


def geometry_checks(res, label, info):
    res.check(f"{label}: outer top-left at (690, 390)", info["window"][:2] == [690, 390],
              str(info["window"]))
    res.check(f"{label}: client area 502 x 306", info["client"][2:] == [502, 306],
              str(info["client"]))


# ---------------------------------------------------------------------------------------------

def run_demo(res, wine, x):
    exe = "tvx_win32_demo.exe"
    if not res.check("demo: built", os.path.exists(os.path.join(wine.bindir, exe)), wine.bindir):
        return
    app = wine.launch(exe, "selftest")
    code = app.wait_exit(START_TIMEOUT)
    failed = [line for line in app.lines() if line.startswith("FAIL")]
    res.check("demo: backend self-check", code == 0 and not failed,
              f"exit {code}; " + "; ".join(failed or app.lines()[-5:]))

    app = wine.launch(exe, "window")
    try:
        app.wait_line(r"^shown$", START_TIMEOUT)
        info = wine.window("Form1", STEP_TIMEOUT)
        if not res.check("demo: window found", info is not None):
            return
        geometry_checks(res, "demo", info)
        try:
            poll_until(lambda: rect_pixels(x, info)[5][5] == GREY, STEP_TIMEOUT, "the rectangle")
            drawn = plain_rectangle(rect_pixels(x, info))
        except HarnessError:
            drawn = False
        res.check("demo: rectangle drawn (Direct2D)", drawn)
        text = capture_client(x, info, 20, 20, 150, 20)
        dark = sum(1 for j in range(text.height) for i in range(text.width)
                   if text.pixel(i, j) < 0x404040)
        res.check("demo: text drawn (DirectWrite)", dark > 30, f"{dark} dark pixels")
        icon = capture_client(x, info, 20, 200, 64, 64)
        res.check("demo: image drawn (WIC)", icon.pixel(32, 8) != 0xFFFFFF and
                  icon.pixel(0, 0) == 0xFFFFFF, hex(icon.pixel(32, 8)))

        focus_x_window(x, "Form1")
        start = len(app.lines())
        x.key("Tab")
        x.type_text("ab")
        try:
            app.wait_line(r"^text ab$", STEP_TIMEOUT, start)
            typed = True
        except HarnessError:
            typed = False
        res.check("demo: Tab and typed text arrive", typed and "key Tab" in app.lines()[start:],
                  str(app.lines()[start:]))
        try:
            poll_until(lambda: rect_pixels(x, info)[0][10] == 0x0050FF, STEP_TIMEOUT, "repaint")
            repainted = True
        except HarnessError:
            repainted = False
        res.check("demo: invalidated window repainted", repainted)

        # Characters beyond the ASCII range, one of them outside the Basic Multilingual Plane
        # (a surrogate pair in WM_CHAR), arrive as one text each.
        start = len(app.lines())
        x.type_text("\u00e9\U0001F600")
        try:
            app.wait_line("^text ab\u00e9\U0001F600$", STEP_TIMEOUT, start)
            unicode_ok = True
        except HarnessError:
            unicode_ok = False
        res.check("demo: non-ASCII and non-BMP characters arrive", unicode_ok,
                  str(app.lines()[start:]))

        # The native popup menu: the first item by keyboard, then a dismissed menu.
        for keys, expected in ((["Down", "Return"], "menu 0"), (["Escape"], "menu -1")):
            start = len(app.lines())
            win = focus_x_window(x, "Form1")
            win.click(300, 250, button=3)
            try:
                x.wait_popup(STEP_TIMEOUT)
                for k in keys:
                    x.key(k)
                got = app.wait_line(r"^menu -?\d+$", STEP_TIMEOUT, start).group(0)
            except HarnessError as e:
                got = str(e)
            res.check(f"demo: popup menu answers {expected!r}", got == expected, got)

        focus_x_window(x, "Form1")
        x.key("F2")
        box = wine.dialog("Error", STEP_TIMEOUT)
        if res.check("demo: error box shown", box is not None):
            res.check("demo: error box owned by the window", box["owner"] == "Form1",
                      str(box["owner"]))
            wx = (info["window"][0] + info["window"][2]) / 2
            wy = (info["window"][1] + info["window"][3]) / 2
            bx = (box["window"][0] + box["window"][2]) / 2
            by = (box["window"][1] + box["window"][3]) / 2
            res.check("demo: error box centred over the window",
                      abs(wx - bx) <= 1 and abs(wy - by) <= 1, f"{box['window']} over "
                      f"{info['window']}")
            res.check("demo: error box text", "Demo failure." in box.get("texts", []),
                      str(box.get("texts")))
            wine.probe("press", "Error", "1")
            try:
                app.wait_line(r"^box closed$", STEP_TIMEOUT)
                closed = True
            except HarnessError:
                closed = False
            res.check("demo: loop goes on after the box", closed)

        focus_x_window(x, "Form1")
        x.key("alt+F4")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        res.check("demo: Alt+F4 ends with exit code 0", code == 0 and "close" in app.lines(),
                  f"exit {code}")
    finally:
        app.kill()


def run_app(res, wine, x):
    exe = "Tolvanex.exe"
    if not res.check("app: built", os.path.exists(os.path.join(wine.bindir, exe)), wine.bindir):
        return

    # Windows 10: the frame image lies over the rectangle and follows the focus.
    wine.set_version("win10")
    app = wine.launch(exe)
    try:
        info = wine.window("Form1", START_TIMEOUT)
        if not res.check("app (Windows 10): window Form1 shown", info is not None):
            return
        geometry_checks(res, "app", info)
        try:
            poll_until(lambda: rect_pixels(x, info)[16][72] == GREY, START_TIMEOUT,
                       "the field's grey rectangle")
            grey = True
        except HarnessError:
            grey = False
        res.check("app (Windows 10): the field's grey rectangle drawn", grey)
        unfocused = rect_pixels(x, info)
        res.check("app (Windows 10): the frame image drawn over the rectangle",
                  not plain_rectangle(unfocused) and any(p != BLACK for p in ring(unfocused)))

        # Idle with nothing focused (no caret blinking): once Wine has settled after the start,
        # the loop blocks instead of polling, so a few seconds pass without processor time.
        samples = []
        for _ in range(8):
            before = app.cpu_ticks()
            time.sleep(3)
            samples.append(app.cpu_ticks() - before)
            if samples[-1] <= 3:
                break
        res.check("app (Windows 10): idle uses no processor time", samples[-1] <= 3,
                  f"ticks per 3 s: {samples}")

        focus_x_window(x, "Form1")
        x.key("Tab")

        def frame_changed():
            now = rect_pixels(x, info)
            edges = now[0] + now[1] + now[-1] + now[-2]
            before = unfocused[0] + unfocused[1] + unfocused[-1] + unfocused[-2]
            return edges != before

        try:
            poll_until(frame_changed, STEP_TIMEOUT, "the focused frame image")
            changed = True
        except HarnessError:
            changed = False
        res.check("app (Windows 10): Tab focuses the field (frame image changes)", changed)
        focused = rect_pixels(x, info)

        typed = "Tolvanex 42"
        x.type_text(typed)
        x.key("ctrl+a")
        x.key("ctrl+c")
        clip = clipboard_once(wine, typed, "the typed text on the clipboard")
        res.check("app (Windows 10): typing reaches the field (copied back)", clip == typed,
                  repr(clip))
        # Only the caret, a thin line in front of the rectangle, may differ from the empty
        # focused field: the text and its selection stay beneath the rectangle.
        hidden = rect_pixels(x, info)
        columns = sorted({i for j in range(1, len(hidden) - 1) for i in range(len(hidden[0]))
                          if hidden[j][i] != focused[j][i]})
        res.check("app (Windows 10): typed text hidden under the rectangle", len(columns) <= 6,
                  f"{len(columns)} columns differ: {columns[:20]}")
        # A paste of another program's text: xclip's on the X side, which Wine's clipboard
        # bridge offers to Windows programs from a window of its own thread (the paste asks it
        # whether it answers before reading).
        x.set_clipboard("pasted from X")
        x.key("ctrl+a")
        x.key("ctrl+v")
        x.key("ctrl+a")
        x.key("ctrl+c")
        clip = clipboard_once(wine, "pasted from X", "the pasted text copied back")
        res.check("app (Windows 10): another program's text pastes (copied back)",
                  clip == "pasted from X", repr(clip))

        x.key("alt+F4")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        res.check("app (Windows 10): closing ends with exit code 0", code == 0, f"exit {code}")
        designed = info["window"]
    finally:
        app.kill()

    run_show_commands(res, wine, designed)
    # The window's icons, read inside its process (Wine answers neither WM_GETICON nor a
    # class's icons to another process).
    in_process(res, wine, "app (icons)", "tvx_window_check.exe")

    # The build without TFORM1.
    if res.check("app: noform build present",
                 os.path.exists(os.path.join(wine.bindir, "Tolvanex-noform.exe"))):
        app = wine.launch("Tolvanex-noform.exe")
        try:
            box = wine.dialog("Application Error", START_TIMEOUT)
            if res.check("app (no TFORM1): Application Error box shown", box is not None):
                text = "".join(box.get("texts", []))
                res.check("app (no TFORM1): box text",
                          "Exception EResNotFound in module Tolvanex-noform.exe at " in text and
                          "Resource TForm1 not found." in text, repr(text))
                res.check("app (no TFORM1): box has no owner", box["owner"] is None)
                wine.probe("press", "Application Error", "1")
            code = app.wait_exit(STEP_TIMEOUT * 2)
            res.check("app (no TFORM1): exit code 1", code == 1, f"exit {code}")
        finally:
            app.kill()

    # At a display scale of 1.5 the designed place and client size are scaled, the client size
    # rounded up.
    wine.set_dpi(144)
    app = wine.launch(exe)
    try:
        info = wine.window("Form1", START_TIMEOUT)
        if res.check("app (scale 1.5): window Form1 shown", info is not None):
            res.check("app (scale 1.5): outer top-left at (1035, 585)",
                      info["window"][:2] == [1035, 585], str(info["window"]))
            res.check("app (scale 1.5): client area 753 x 459", info["client"][2:] == [753, 459],
                      str(info["client"]))
            focus_x_window(x, "Form1")
            x.key("alt+F4")
            code = app.wait_exit(STEP_TIMEOUT * 2)
            res.check("app (scale 1.5): closing ends with exit code 0", code == 0, f"exit {code}")
    finally:
        app.kill()
        wine.set_dpi(96)

    # Windows 7: no frame image, the plain rectangle shows.
    wine.set_version("win7")
    app = wine.launch(exe)
    try:
        info = wine.window("Form1", START_TIMEOUT)
        if not res.check("app (Windows 7): window Form1 shown", info is not None):
            return
        try:
            poll_until(lambda: rect_pixels(x, info)[16][72] == GREY, START_TIMEOUT,
                       "the field's grey rectangle")
        except HarnessError:
            pass
        res.check("app (Windows 7): no frame image (black frame, grey fill)",
                  plain_rectangle(rect_pixels(x, info)))
        focus_x_window(x, "Form1")
        x.key("alt+F4")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        res.check("app (Windows 7): closing ends with exit code 0", code == 0, f"exit {code}")
    finally:
        app.kill()

    run_first_frame(res, wine)

    # The session ends while the box is up (log-off, shut-down): the process ends as after
    # the box, with exit code 1. Last, as the session's end may close the prefix's own
    # programs too.
    app = wine.launch("Tolvanex-noform.exe")
    try:
        box = wine.dialog("Application Error", START_TIMEOUT)
        if res.check("app (no TFORM1, session end): Application Error box shown",
                     box is not None):
            wine.end_session()
            code = app.wait_exit(STEP_TIMEOUT * 2)
            res.check("app (no TFORM1): the session's end during the box ends with exit code 1",
                      code == 1, f"exit {code}")
    finally:
        app.kill()


def run_first_frame(res, wine):
    """tvx_first_frame_test.exe: the form's first frame opens no font, and the field's caret at
    the focus and after the first key is the same whether the fonts were opened at the focus or
    by the loop's first wait after the first frame."""
    carets = {}
    for mode in ("", "prepared"):
        label = "app (first frame%s)" % (", fonts prepared" if mode else "")
        out = in_process(res, wine, label, "tvx_first_frame_test.exe", *([mode] if mode else []))
        for line in out or []:
            if line.startswith("INFO  caret "):
                carets[mode] = line[len("INFO  caret "):]
    if len(carets) == 2:
        res.check("app (first frame): the caret at the focus and after the first key as with "
                  "the fonts prepared", carets[""] == carets["prepared"],
                  "%s / %s" % (carets[""], carets["prepared"]))


# The start-up show command: how each is given, the command's number, and the state the window
# ends in. Wine's own "start /min" passes 2 (SW_SHOWMINIMIZED), which the program leaves in its
# designed state; a shortcut set to run minimised passes 7, given here by the probe.
SHOW_COMMANDS = [
    ("start /max", 3, "zoomed"),
    ("STARTUPINFO wShowWindow 7", 7, "iconic"),
]


def start_with_show_command(wine, how, command, exe, env=None):
    if how.startswith("start"):
        # Wine's start.exe, waiting for the program, so that its exit code is the program's.
        return wine.x.launch([wine.wine, "start", "/wait"] + how.split()[1:] + [exe],
                             env=dict(wine.env, **(env or {})), cwd=wine.bindir)
    return wine.launch("tvx_wine_probe.exe", "start", str(command), exe, env=env)


def run_show_commands(res, wine, designed):
    """Started maximised or minimised: Tolvanex.exe's window ends zoomed or iconic and closing
    it still ends with exit code 0; the same form in tvx_window_check.exe finds its restored
    place (GetWindowPlacement, which Wine 8 answers only inside the window's process) to be the
    designed one.

    The windows are unmanaged here (see Wine.set_managed): the X server has no window manager,
    and Wine's X11 driver reads a managed window's maximised state back from the window
    manager's _NET_WM_STATE, which nobody sets, so it restores a maximised window at its first
    configure event (to a place derived from the maximised one)."""
    wine.set_managed(False)
    try:
        check_show_commands(res, wine, designed)
    finally:
        wine.set_managed(True)


def check_show_commands(res, wine, designed):
    record = os.path.join(wine.prefix, "window-check.txt")
    for how, command, state in SHOW_COMMANDS:
        label = f"app (show command {command}, {how})"
        app = start_with_show_command(wine, how, command, "Tolvanex.exe")
        try:
            try:
                info = poll_until(lambda: (lambda i: i if i and i.get(state) else None)(
                    wine.window("Form1", STEP_TIMEOUT)), START_TIMEOUT, f"Form1 {state}")
            except HarnessError:
                info = wine.window("Form1", 1)
            res.check(f"{label}: the window is {state}", bool(info and info.get(state)),
                      str(info))
            wine.probe("close", "Form1")
            code = app.wait_exit(STEP_TIMEOUT * 2)
            res.check(f"{label}: closing ends with exit code 0", code == 0, f"exit {code}")
        finally:
            app.kill()
            poll_until(lambda: wine.probe("window", "Form1", "0") is None, STEP_TIMEOUT,
                       "Form1 gone")

        if os.path.exists(record):
            os.remove(record)
        app = start_with_show_command(
            wine, how, command, "tvx_window_check.exe",
            env={"TVX_CHECK_OUT": windows_path(record),
                 "TVX_DESIGNED": ",".join(str(v) for v in designed)})
        try:
            code = app.wait_exit(START_TIMEOUT)
            lines = open(record).read().splitlines() if os.path.exists(record) else []
            for line in lines:
                if line.startswith(("PASS  ", "FAIL  ")):
                    name, _, detail = line[6:].partition(" | ")
                    res.check(f"{label}: {name}", line.startswith("PASS"), detail)
            res.check(f"{label}: tvx_window_check ran to the end", code in (0, 1) and lines and
                      lines[-1].endswith("check(s) failed"), f"exit {code}; {lines[-3:]}")
        finally:
            app.kill()


def run_session(res, wine, x):
    """The session's end while the program runs: WM_ENDSESSION closes the main form and shuts
    down inside the message. wineboot ends whatever is left afterwards anyway, so the exit code
    alone proves little; the recorded steps of tvx_session_end.exe show that shut-down ran."""
    label = f"session ({wine.arch})"
    app = wine.launch("Tolvanex.exe")
    try:
        info = wine.window("Form1", START_TIMEOUT)
        if res.check(f"{label}: Tolvanex.exe shown", info is not None):
            wine.end_session()
            code = app.wait_exit(STEP_TIMEOUT * 2)
            res.check(f"{label}: Tolvanex.exe ends with exit code 0", code == 0, f"exit {code}")
    finally:
        app.kill()

    exe = "tvx_session_end.exe"
    if not res.check(f"{label}: recording program built",
                     os.path.exists(os.path.join(wine.bindir, exe)), wine.bindir):
        return
    record = os.path.join(wine.prefix, "shutdown-record.txt")
    app = wine.launch(exe, env={"TVX_SHUTDOWN_RECORD": windows_path(record)})
    try:
        poll_until(lambda: os.path.exists(record) and "running" in open(record).read().split(),
                   START_TIMEOUT, "the recording program to run")
        info = wine.window("Form1", START_TIMEOUT)
        res.check(f"{label}: recording program shown", info is not None)
        wine.end_session()
        code = app.wait_exit(STEP_TIMEOUT * 2)
        steps = open(record).read().splitlines()
        expected = ["running", "session end", "close query", "destroyed Form1", "finalised",
                    "exit 0"]
        res.check(f"{label}: inside WM_ENDSESSION the form is closed, the forms destroyed, the "
                  "units finalised and the process ends with 0", steps == expected,
                  f"recorded {steps}, exit {code}")
        res.check(f"{label}: recording program's exit code 0", code == 0, f"exit {code}")
    finally:
        app.kill()

    run_failure_reports(res, wine, label)


# Wine's debug channels that show a failure report: OutputDebugString (warn+debugstr) and the
# event log (ReportEventW of an error writes err:eventlog).
REPORT_CHANNELS = "-all,warn+debugstr,err+eventlog"


def reported(lines, text):
    """Whether both channels carry a report holding `text`."""
    return (any("debugstr" in line and text in line for line in lines) and
            any("eventlog" in line and text in line for line in lines))


def run_failure_reports(res, wine, label):
    """Failures no box shows are reported (the debugger's output, the event log) and the
    program still ends as it should: a refused "Error" box, then a failing close query and
    unit finalisation when the session ends while the box is up."""
    exe = "tvx_failure_report.exe"
    if not res.check(f"{label}: failure-report program built",
                     os.path.exists(os.path.join(wine.bindir, exe)), wine.bindir):
        return
    record = os.path.join(wine.prefix, "failure-record.txt")

    def steps():
        return open(record).read().splitlines() if os.path.exists(record) else []

    # The box cannot be made: the failure and why the box failed are reported, the loop goes
    # on, and closing still ends with exit code 0.
    app = wine.launch(exe, env={"TVX_SHUTDOWN_RECORD": windows_path(record),
                                "TVX_FAILURES": "box", "WINEDEBUG": REPORT_CHANNELS})
    try:
        try:
            poll_until(lambda: "loop goes on" in steps(), START_TIMEOUT, "the loop after the box")
        except HarnessError:
            pass
        res.check(f"{label}: a failure whose box cannot be shown is reported",
                  reported(app.stderr_lines(), "EConvertError: The failure no box could show") and
                  reported(app.stderr_lines(), "While the error box was shown: EOutOfResources"),
                  str([line for line in app.stderr_lines() if "debugstr" in line or
                       "eventlog" in line][-4:]))
        res.check(f"{label}: the loop goes on after the box failed",
                  steps() == ["running", "box", "loop goes on"], str(steps()))
        wine.probe("close", "Form1")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        res.check(f"{label}: closed after the failed box, it ends with exit code 0", code == 0,
                  f"exit {code}")
    finally:
        app.kill()

    # The session ends while the "Error" box is up; the close query and a unit's finalisation
    # fail: both are reported, and the forms are destroyed, the units finalised, exit code 0.
    app = wine.launch(exe, env={"TVX_SHUTDOWN_RECORD": windows_path(record),
                                "TVX_FAILURES": "session", "WINEDEBUG": REPORT_CHANNELS})
    try:
        box = wine.dialog("Error", START_TIMEOUT)
        if res.check(f"{label}: the Error box is up", box is not None and
                     "The failure the box shows." in box.get("texts", []), str(box)):
            wine.end_session()
            code = app.wait_exit(STEP_TIMEOUT * 2)
            lines = app.stderr_lines()
            res.check(f"{label}: the failing close at the session's end is reported",
                      reported(lines, "While the session ended: EComponentError: The close "
                               "query failed"),
                      str([line for line in lines if "debugstr" in line][-4:]))
            res.check(f"{label}: the failing finalisation is reported",
                      reported(lines, "While a unit was finalised: Exception: The finalisation "
                               "failed"), str([line for line in lines if "debugstr" in line][-4:]))
            res.check(f"{label}: the shut-down steps still ran, exit code 0",
                      steps() == ["running", "box", "session end", "close query",
                                  "destroyed Form1", "finalised", "exit 0"] and code == 0,
                      f"recorded {steps()}, exit {code}")
    finally:
        app.kill()


def nested_layouts(depth):
    """A binary stream: a TLayout root with `depth` levels of TLayout children below it."""
    def short(text):
        return bytes([len(text)]) + text.encode("ascii")
    record = short("TLayout") + short("") + b"\0"  # class, name, end of properties
    return b"TPF0" + record * (depth + 1) + b"\0" * (depth + 1)


def run_depth(res, wine, x):
    """The reader's nesting limit with the Windows program's stack: the Windows build of the
    resource tool gives what the Linux build gives, at the limit and past it."""
    label = f"depth ({wine.arch})"
    linux_tool = os.path.join(ROOT, "build", "linux", "bin", "tolvanex-res")
    if not (res.check(f"{label}: tolvanex-res.exe built",
                      os.path.exists(os.path.join(wine.bindir, "tolvanex-res.exe")))
            and res.check(f"{label}: Linux tolvanex-res built", os.path.exists(linux_tool))):
        return
    results = {}
    for depth in (255, 256, 257):
        path = os.path.join(wine.prefix, f"nested-{depth}.bin")
        with open(path, "wb") as f:
            f.write(nested_layouts(depth))
        r = subprocess.run([linux_tool, "check", path], capture_output=True, timeout=60)
        linux = (r.returncode, r.stdout.decode(), r.stderr.decode())
        windows = wine.run("tolvanex-res.exe", "check", windows_path(path))
        results[depth] = linux
        res.check(f"{label}: {depth} levels give the Linux result", windows == linux,
                  f"Windows {windows[0]} {windows[2].strip()!r}, Linux {linux[0]} "
                  f"{linux[2].strip()!r}")
    # 256 levels below the root are the deepest the reader takes; check prints them as text
    # (the text form takes the same nesting).
    for depth in (255, 256):
        res.check(f"{label}: {depth} levels are read and printed", results[depth][0] == 0,
                  results[depth][2])
    res.check(f"{label}: deeper than the reader's limit fails as too deep",
              results[257][0] == 1 and "Stream nested too deeply" in results[257][2],
              results[257][2])

    # What the Windows build opens and writes (tools/res/SafeFile.h): a folder and a device are
    # refused at once with one line and exit code 1; an output replaces what was there through a
    # new file renamed over it, and nothing else is left beside it.
    folder = tempfile.mkdtemp(prefix="tvx-res-", dir=wine.prefix)
    cases = [("a folder", windows_path(folder),
              f'EFOpenError: Cannot open file "{windows_path(folder)}": it is a folder'),
             ("a device", "NUL", 'EFOpenError: Cannot open file "NUL": it is a device, not a file')]
    for name, arg, line in cases:
        t = time.monotonic()
        code, _, err = wine.run("tolvanex-res.exe", "dump", arg)
        res.check(f"{label}: {name} is refused with one line and exit code 1",
                  code == 1 and err.strip().splitlines() == [line] and
                  time.monotonic() - t < STEP_TIMEOUT, f"exit {code}, {err.strip()!r}")
    out = os.path.join(folder, "out.bin")
    with open(out, "w") as f:
        f.write("old")
    style = os.path.join(ROOT, "resources", "form", "Edit1Style1.txt")
    code, _, err = wine.run("tolvanex-res.exe", "compile", windows_path(style), "-o",
                            windows_path(out))
    with open(out, "rb") as f:
        head = f.read(4)
    res.check(f"{label}: an output replaces the file that was there, nothing left beside it",
              code == 0 and head == b"TPF0" and os.listdir(folder) == ["out.bin"],
              f"exit {code}, {err.strip()!r}, {head!r}, {os.listdir(folder)}")
    shutil.rmtree(folder, ignore_errors=True)


def run_position(res, wine, x):
    """The Position table (tests/e2e/positions.py) under Wine: tvx_position.exe shows one probe
    form for each Position value; each window's outer rectangle comes from the probe."""
    exe = "tvx_position.exe"
    if not res.check("position: built", os.path.exists(os.path.join(wine.bindir, exe)),
                     wine.bindir):
        return
    # Ending the program destroys its ten windows. The X server has no window manager, and
    # Wine's X11 driver waits 2 s before it unmaps each managed window for a window manager to
    # acknowledge it (about 20 s in all; under a window manager the program ends in about a
    # second): the windows are made unmanaged here, which places them by the same rules.
    wine.set_managed(False)
    app = wine.launch(exe)
    try:
        def outer(info):
            left, top, right, bottom = info["window"]
            return (left, top, right - left, bottom - top)

        # The program's windows on the X server first: by then its wineserver runs, and no
        # probe process starts one that would hold the probe's output open. Then one probe
        # describes them all.
        titles = ["Main", "Owner"] + ["Probe " + p for p in POSITIONS]
        for caption in titles:
            x.wait_window(caption, START_TIMEOUT)
        infos = wine.probe("windows", str(STEP_TIMEOUT * 1000), *titles,
                           timeout=STEP_TIMEOUT + 60) or [None] * len(titles)
        main, owner = infos[0], infos[1]
        probes = dict(zip(POSITIONS, infos[2:]))
        if not res.check("position: every window shown", main and owner and all(probes.values()),
                         str([t for t, info in zip(titles, infos) if not info])):
            return
        designed = outer(probes["Designed"])
        rows = expected_rows("wine", (x.width, x.height), outer(main), outer(owner), designed[2:])
        for caption, corner, size in rows:
            got = outer(probes[caption[len("Probe "):]])
            res.check(f"position: {caption} at {corner}, outer {size[0]} x {size[1]}",
                      got == corner + size, str(got))
        # Closing the main form ends the program of ten windows: exit code 0, promptly.
        start = time.monotonic()
        wine.probe("close", "Main")
        posted = time.monotonic()
        code = app.wait_exit(STEP_TIMEOUT * 2)
        took = time.monotonic() - start
        print(f"INFO  position ({wine.arch}): the ten-window program ended "
              f"{time.monotonic() - posted:.1f} s after the probe posted the close "
              f"({took:.1f} s with the probe's own start)", flush=True)
        res.check(f"position ({wine.arch}): closing the main form ends with exit code 0",
                  code == 0, f"exit {code}")
        if wine.arch == "win64":
            res.check("position (win64): ended within 10 s of the close", took < 10,
                      f"{took:.1f} s")
    finally:
        app.kill()
        wine.set_managed(True)


def in_process(res, wine, label, exe, *args):
    """Runs a test program that prints PASS/FAIL lines; each becomes a check of this run."""
    if not res.check(f"{label}: built", os.path.exists(os.path.join(wine.bindir, exe))):
        return
    try:
        code, out, err = wine.run(exe, *args, timeout=START_TIMEOUT * 2)
    except subprocess.TimeoutExpired:
        res.check(f"{label}: finished", False, "timed out")
        return
    lines = out.splitlines()
    for line in lines:
        if line.startswith(("PASS  ", "FAIL  ")):
            name, _, detail = line[6:].partition(" | ")
            res.check(f"{label}: {name}", line.startswith("PASS"), detail)
        elif line.startswith("INFO  "):
            print(f"INFO  {label}: {line[6:]}", flush=True)
    res.check(f"{label}: ran to the end", code in (0, 1) and lines and
              lines[-1].endswith("check(s) failed"), f"exit {code}; {err.strip()[-300:]}")
    return lines


def wine_major(wine):
    r = subprocess.run([wine.wine, "--version"], capture_output=True, text=True, env=wine.env)
    try:
        return int(r.stdout.strip().split("-")[1].split(".")[0])
    except (IndexError, ValueError):
        return 0


def uia_client(wine, *args, timeout=None, attempts=2):
    """The client's JSON line. A client that does not finish is run once more (said in an INFO
    line), then reported in the result: the checks on it fail with that text instead of the
    whole run ending."""
    timeout = timeout or STEP_TIMEOUT * 2
    for attempt in range(1, attempts + 1):
        t = time.monotonic()
        try:
            r = subprocess.run([wine.wine, os.path.join(wine.bindir, "tvx_uia_client.exe")] +
                               list(args), env=wine.env, capture_output=True, timeout=timeout,
                               cwd=wine.bindir)
            break
        except subprocess.TimeoutExpired as e:
            tail = (e.stderr or b"").decode("utf-8", "replace").strip()[-300:]
            print(f"INFO  uia client {' '.join(args)}: no answer in {timeout} s (attempt "
                  f"{attempt}); stderr: {tail!r}", flush=True)
    else:
        return {"timedOut": f"{' '.join(args)}: no answer in {timeout} s, {attempts} time(s)"}
    if time.monotonic() - t > STEP_TIMEOUT / 2:
        print(f"INFO  uia client {args[0]}: {time.monotonic() - t:.0f} s", flush=True)
    out = r.stdout.decode("utf-8", "replace").strip().splitlines()
    try:
        return json.loads(out[-1]) if out else None
    except json.JSONDecodeError:
        return None


def run_uia(res, wine, x):
    # In-process, in both runs: the 32-bit file is the shipped one, and its providers (Value and
    # Text patterns, caret, bounds, events) are checked as the twin's are.
    in_process(res, wine, "uia (providers, stand-in nodes)", "tvx_uia_provider_test.exe",
               "check")
    in_process(res, wine, "uia (Form1, scale 1)", "tvx_uia_form_test.exe")
    wine.set_dpi(144)
    try:
        in_process(res, wine, "uia (Form1, scale 1.5)", "tvx_uia_form_test.exe")
    finally:
        wine.set_dpi(96)
    # The same form typed into through the X server: the Value pattern reads the typed text.
    label = "uia (Form1, typed through X)"
    typed = "hello w\u00f6rld"
    app = wine.launch("tvx_uia_form_test.exe", env={"TVX_UIA_TYPED": typed})
    try:
        app.wait_line(r"^ready\r?$", START_TIMEOUT)
        focus_x_window(x, "Form1")
        x.key("Tab")
        # The program echoes the field's text as it changes. The character outside ASCII
        # goes alone, once the ones before it arrived: Wine reads the spare keycode's new
        # mapping late, and a character typed right after the remapping is lost.
        x.type_text("hello w")
        app.wait_line("^text hello w\r?$", STEP_TIMEOUT)
        x.type_text("\u00f6")
        app.wait_line("^text hello w\u00f6\r?$", STEP_TIMEOUT)
        x.type_text("rld")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        lines = [line.rstrip("\r") for line in app.lines()]
        for line in lines:
            if line.startswith(("PASS  ", "FAIL  ")):
                name, _, detail = line[6:].partition(" | ")
                res.check(f"{label}: {name}", line.startswith("PASS"), detail)
        res.check(f"{label}: ran to the end", code in (0, 1) and
                  any(line.endswith("check(s) failed") for line in lines), f"exit {code}")
    except HarnessError as e:
        res.check(f"{label}: ran", False, str(e))
    finally:
        app.kill()

    # From another process, as an assistive tool reads the program.
    label = f"uia (client, {wine.arch})"
    if not res.check(f"{label}: built", os.path.exists(os.path.join(wine.bindir,
                                                                    "tvx_uia_client.exe"))):
        return
    # Wine 8's core has no pattern calls (UiaGetPatternProvider and the calls on patterns are
    # stubs that end the calling process): the client asks for them only on a later Wine.
    patterns = wine_major(wine) >= 9
    app = wine.launch("Tolvanex.exe")
    try:
        info = wine.window("Form1", START_TIMEOUT)
        if not res.check(f"{label}: Tolvanex.exe shown", info is not None):
            return
        tree = uia_client(wine, "tree", "Form1", "10000")
        root = (tree or {}).get("root") or {}
        child = (tree or {}).get("child") or {}
        res.check(f"{label}: the window is \"Form1\", control type Window",
                  root.get("name") == "Form1" and root.get("controlType") == 50032, str(tree))
        res.check(f"{label}: its child is the field, control type Edit, keyboard focusable",
                  child.get("controlType") == 50004 and child.get("isKeyboardFocusable") is True,
                  str(child))
        res.check(f"{label}: the field has no keyboard focus before Tab",
                  child.get("hasKeyboardFocus") is False, str(child))
        print(f"INFO  {label}: client calls that answered: {(tree or {}).get('calls')}", flush=True)
        print(f"INFO  {label}: the COM client (IUIAutomation): "
              f"{uia_client(wine, 'object', 'Form1', '10000')}", flush=True)
        listener = None
        if patterns:
            listener = wine.launch("tvx_uia_client.exe", "listen", "Form1", "20000")
            listener.wait_line(r'"listening"', STEP_TIMEOUT)
        focus_x_window(x, "Form1")
        x.key("Tab")
        typed = "hello w\u00f6rld"
        x.type_text(typed)

        def settled():
            # The field focused and, where Value can be read, holding the typed text.
            t = uia_client(wine, "tree", "Form1", "10000")
            c = (t or {}).get("child") or {}
            readable = ((t or {}).get("calls") or {}).get("UiaGetPropertyValue(value)") == \
                "0x00000000"
            return t if c.get("hasKeyboardFocus") and (not readable or c.get("value") == typed) \
                else None

        try:
            tree = poll_until(settled, STEP_TIMEOUT, "the focused field with the typed text")
        except HarnessError:
            tree = uia_client(wine, "tree", "Form1", "10000")
        child = (tree or {}).get("child") or {}
        calls = (tree or {}).get("calls") or {}
        res.check(f"{label}: after Tab the field has the keyboard focus",
                  child.get("hasKeyboardFocus") is True, str(child))
        if calls.get("UiaGetPropertyValue(value)") == "0x00000000":
            res.check(f"{label}: Value reads the typed text", child.get("value") == typed,
                      repr(child.get("value")))
        else:
            print(f"INFO  {label}: this Wine cannot read the Value property from another process "
                  f"(UiaGetPropertyValue {calls.get('UiaGetPropertyValue(value)')})", flush=True)
        if calls.get("UiaGetPropertyValue(bounds)") == "0x00000000":
            b = child.get("bounds") or []
            want = [info["client"][0] + 160, info["client"][1] + 112, 153, 41]
            res.check(f"{label}: BoundingRectangle is the field's bounds",
                      len(b) == 4 and all(abs(p - q) <= 1 for p, q in zip(b, want)),
                      f"{b} against {want}")
        else:
            print(f"INFO  {label}: this Wine cannot read BoundingRectangle from another process "
                  f"(UiaGetPropertyValue {calls.get('UiaGetPropertyValue(bounds)')})", flush=True)
        if patterns:
            r = uia_client(wine, "setvalue", "Form1", "abc")
            res.check(f"{label}: SetValue(abc) through the Value pattern", bool(r and r.get("ok")),
                      str(r))
            x.key("ctrl+a")
            x.key("ctrl+c")
            clip = clipboard_once(wine, "abc", "abc on the clipboard")
            res.check(f"{label}: the field holds abc (copied back)", clip == "abc", repr(clip))
            listener.wait_exit(STEP_TIMEOUT * 2)
            events = listener.lines()
            res.check(f"{label}: focus and text-changed events received",
                      any('"focus"' in e for e in events) and
                      any('"text-changed"' in e for e in events), str(events[-5:]))
        else:
            print(f"INFO  {label}: Wine {wine_major(wine)} lacks the pattern calls "
                  "(UiaGetPatternProvider, ValuePattern_SetValue, TextPattern_*) and events "
                  "(UiaAddEvent): SetValue, the text and the events are checked in-process",
                  flush=True)
        focus_x_window(x, "Form1")
        x.key("alt+F4")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        res.check(f"{label}: Tolvanex.exe still closes with exit code 0", code == 0,
                  f"exit {code}")
    finally:
        app.kill()

    # A client reading a program that has just started. Wine's core serves each client from a
    # thread of its own in the multithreaded apartment; before the program held that apartment
    # open, about one start in eight of the 32-bit file stopped answering for good here.
    # TVX_UIA_STARTS sets how many starts (more, to measure how often one stops answering).
    starts = int(os.environ.get("TVX_UIA_STARTS", "6"))
    silent, last = [], None
    for n in range(starts):
        poll_until(lambda: wine.probe("window", "Form1", "0") is None, STEP_TIMEOUT,
                   "the last Form1 gone")
        app = wine.launch("Tolvanex.exe")
        try:
            if wine.window("Form1", START_TIMEOUT) is None:
                silent.append(n)
                continue
            last = uia_client(wine, "tree", "Form1", "10000", timeout=STEP_TIMEOUT, attempts=1)
            if ((last or {}).get("root") or {}).get("name") != "Form1":
                silent.append(n)
        finally:
            app.kill()
    res.check(f"{label}: each of {starts} fresh starts answers the client", not silent,
              f"starts {silent} did not (of {starts}); the last: {last}")

    # What those starts only sample: once a client let go, Wine's RPC runtime never ends the
    # registration of the automation core's node and provider interfaces in the program. Ending
    # one races with the count-down of its last call and can wait forever (about one start in
    # a few hundred); the program keeps one object of each marshalled so it never happens. Read
    # from Wine's RPC trace of one start.
    poll_until(lambda: wine.probe("window", "Form1", "0") is None, STEP_TIMEOUT,
               "the last Form1 gone")
    app = wine.launch("Tolvanex.exe", env={"WINEDEBUG": "+rpc"})
    try:
        wine.window("Form1", START_TIMEOUT)
        read = uia_client(wine, "tree", "Form1", "10000", timeout=STEP_TIMEOUT, attempts=1)
        time.sleep(2)  # the release reaches the program after the client has ended
    finally:
        app.kill()
        app.wait_exit(STEP_TIMEOUT)  # and its output read to the end
    trace = [line for line in app.stderr_lines() if "RpcServer" in line]
    iids = ("57865755-6c05-4522-98df-4ca658b768ef", "bccb6799-d831-4057-bd50-6425823ff1a3")
    registered = [i for i in iids if any("interface id: {" + i in line for line in trace)]
    ended = [line.strip()[:160] for line in trace
             if "RpcServerUnregisterIf (" in line and any(i in line for i in iids)]
    res.check(f"{label}: a client's release never ends the node and provider interfaces' "
              f"registration", ((read or {}).get("root") or {}).get("name") == "Form1" and
              len(registered) == 2 and not ended,
              f"read: {str(read)[:100]}; registered {registered}; ended: {ended[:2]}")

    # The "Application Error" box (a system message box): what assistive tools can read of it
    # (the same system box in both runs: read in the 64-bit one).
    if wine.arch != "win64":
        return
    app = wine.launch("Tolvanex-noform.exe")
    try:
        if wine.dialog("Application Error", START_TIMEOUT) is not None:
            print(f"INFO  {label}: the box through UI Automation: "
                  f"{uia_client(wine, 'dialog', 'Application Error', '10000')}", flush=True)
            print(f"INFO  {label}: the box through Active Accessibility: "
                  f"{uia_client(wine, 'msaa', 'Application Error', '10000')}", flush=True)
            wine.probe("press", "Application Error", "1")
        app.wait_exit(STEP_TIMEOUT * 2)
    finally:
        app.kill()


def run_ime(res, wine, x):
    in_process(res, wine, "ime (Form1, scale 1)", "tvx_ime_form_test.exe")
    wine.set_dpi(144)
    try:
        in_process(res, wine, "ime (Form1, scale 1.5)", "tvx_ime_form_test.exe")
    finally:
        wine.set_dpi(96)


def run_words(res, wine, x):
    """The word-boundary table (tests/wordbreak/WordBreakCases.h) with Uniscribe's boundaries:
    tvx_word_check.exe prints one PASS/FAIL line a case."""
    exe = "tvx_word_check.exe"
    if not res.check("words: built", os.path.exists(os.path.join(wine.bindir, exe)), wine.bindir):
        return
    code, out, err = wine.run(exe)
    lines = [line for line in out.splitlines() if line.startswith(("PASS", "FAIL"))]
    res.check("words: the table ran", len(lines) > 0 and code != -1, f"exit {code}; {err[-300:]}")
    for line in lines:
        name, _, detail = line[6:].partition(": got ")
        res.check(name, line.startswith("PASS"), "got " + detail)


# The preview's failure bar (its top left corner in the client area) and its colour.
PREVIEW_BAR = (4, 2)
PREVIEW_BAR_COLOUR = 0xB00020
PREVIEW_SAVE_TIMEOUT = 5


def run_preview(res, wine, x):
    """tolvanex-res.exe preview follows saves of a form's text under Wine: the change
    notifications are waited on in the Win32 backend's wait."""
    label = f"preview ({wine.arch})"
    if not res.check(f"{label}: tolvanex-res.exe and tolvanex-preview.exe built",
                     all(os.path.exists(os.path.join(wine.bindir, n))
                         for n in ("tolvanex-res.exe", "tolvanex-preview.exe"))):
        return
    folder = os.path.join(wine.prefix, "preview")
    os.makedirs(folder, exist_ok=True)
    for name in ("Form1.txt", "Edit1Style1.txt", "Edit1Style1LabelStyle1.txt", "CMakeLists.txt"):
        shutil.copy(os.path.join(ROOT, "resources", "form", name), folder)
    text = os.path.join(folder, "Form1.txt")
    with open(text) as f:
        original = f.read()

    def write(body, rename):
        if rename:  # as most editors save: a new file renamed over the old one
            with open(text + ".new", "w") as f:
                f.write(body)
            os.rename(text + ".new", text)
        else:
            with open(text, "w") as f:
                f.write(body)

    def titled(caption):
        return original.replace('Caption = "Form1"', f'Caption = "{caption}"')

    def bar_shown(info):
        return capture_client(x, info, *PREVIEW_BAR, 1, 1).pixel(0, 0) == PREVIEW_BAR_COLOUR

    app = wine.launch("tolvanex-res.exe", "preview", windows_path(text))
    try:
        info = wine.window("Form1", START_TIMEOUT)
        if not res.check(f"{label}: window Form1 shown", info is not None,
                         str(app.stderr_lines()[-5:])):
            return
        time.sleep(1)  # the first form settled; its folder's notification armed
        delays = []
        caption = "Form1"
        for n in range(1, 7):
            rename = n % 2 == 0
            caption = f"Saved{n}"
            start = time.monotonic()
            write(titled(caption), rename)
            info = wine.window(caption, PREVIEW_SAVE_TIMEOUT)
            delays.append(time.monotonic() - start)
            how = "renamed over" if rename else "in place"
            if not res.check(f"{label}: the title follows save {n} ({how})", info is not None,
                             str(app.stderr_lines()[-5:])):
                return
        delays.sort()
        print(f"INFO  {label}: save to title: median {delays[len(delays) // 2] * 1000:.0f} ms, "
              f"slowest {delays[-1] * 1000:.0f} ms over {len(delays)} saves", flush=True)

        # A syntax error: the form stays, the bar shows, stderr names the line and column.
        errors_before = len(app.stderr_lines())
        write(titled(caption).replace(f'Caption = "{caption}"', f'Caption = "{caption}'), False)
        try:
            poll_until(lambda: any(":8:13: error: EParserError" in line and "Form1.txt" in line
                                   for line in app.stderr_lines()[errors_before:]),
                       STEP_TIMEOUT, "the failure on stderr")
            reported = True
        except HarnessError:
            reported = False
        res.check(f"{label}: a syntax error is reported with its line and column", reported,
                  str(app.stderr_lines()[-5:]))
        try:
            poll_until(lambda: bar_shown(info), STEP_TIMEOUT, "the failure bar")
            shown = True
        except HarnessError:
            shown = False
        res.check(f"{label}: a syntax error shows the bar over the form", shown)
        res.check(f"{label}: the last good form stays", wine.window(caption, 1) is not None)

        # Fixed: a new title, and the bar goes.
        write(titled("Fixed"), True)
        info = wine.window("Fixed", PREVIEW_SAVE_TIMEOUT)
        if not res.check(f"{label}: the fixed text is shown", info is not None,
                         str(app.stderr_lines()[-5:])):
            return
        try:
            poll_until(lambda: not bar_shown(info), STEP_TIMEOUT, "the bar to go")
            gone = True
        except HarnessError:
            gone = False
        res.check(f"{label}: the fixed text clears the bar", gone)

        wine.probe("close", "Fixed")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        res.check(f"{label}: closing ends with exit code 0", code == 0, f"exit {code}")
    finally:
        if app.proc.poll() is None:
            app.proc.kill()

    # Idle, the preview itself (started directly, so that its own processor time is read)
    # blocks in its wait: the change notification is waited on, not polled.
    app = wine.launch("tolvanex-preview.exe", windows_path(text))
    try:
        if not res.check(f"{label}: tolvanex-preview.exe shows the form",
                         wine.window("Fixed", START_TIMEOUT) is not None):
            return
        samples = []
        for _ in range(8):
            before = app.cpu_ticks()
            time.sleep(3)
            samples.append(app.cpu_ticks() - before)
            if samples[-1] <= 3:
                break
        res.check(f"{label}: idle uses no processor time", samples[-1] <= 3,
                  f"ticks per 3 s: {samples}")
        wine.probe("close", "Fixed")
        code = app.wait_exit(STEP_TIMEOUT * 2)
        res.check(f"{label}: tolvanex-preview.exe closed ends with exit code 0", code == 0,
                  f"exit {code}")
    finally:
        if app.proc.poll() is None:
            app.proc.kill()


# DLLs the program loads that are no KnownDLL (a KnownDLL always comes from the system's own
# copy), and what those pull in under Wine: Direct2D's Direct3D and OpenGL layers, UI
# Automation's oleacc, the theme library user32 loads with the first window. Each gets a
# stand-in beside the program and in the folder it starts from.
PLANTED_DLLS = ["usp10", "d2d1", "dwrite", "shcore", "uiautomationcore", "windowscodecs",
                "oleacc", "uxtheme", "d3d10_1", "d3d10core", "d3d11", "dxgi", "wined3d",
                "opengl32"]
# The ones this run makes the program load (the rest depend on the Wine and the run).
PLANTED_MUST_LOAD = ["usp10", "d2d1", "dwrite", "uiautomationcore"]


def loaded_modules(lines):
    """(path, how) of each module Wine's +loaddll trace reports loaded."""
    out = []
    for line in lines:
        m = re.search(r'trace:loaddll:\w+ Loaded L"(.*?)" at \S+: (\w+)', line)
        if m:
            out.append((m.group(1).replace("\\\\", "\\"), m.group(2)))
    return out


def run_planting(res, wine, x, bindir=None):
    """Stand-ins for the program's DLLs (tvx_planted.dll, which records its loading) planted
    beside a copy of the program and in the folder it starts from, with Wine told to prefer a
    native DLL wherever its search finds one: the program must load none of them, paint, take
    keys (Ctrl+Left asks Uniscribe for word stops), answer UI Automation and close with exit
    code 0, with every one of its DLLs loaded from the system folder."""
    bindir = bindir or wine.bindir
    label = f"planting ({wine.arch})"
    standin = os.path.join(wine.bindir, "tvx_planted.dll")
    if not res.check(f"{label}: stand-in built", os.path.exists(standin), standin):
        return
    work = tempfile.mkdtemp(prefix="tvx-planting-")
    try:
        app_dir, start_dir = os.path.join(work, "app"), os.path.join(work, "start")
        for d in (app_dir, start_dir):
            os.mkdir(d)
            for name in PLANTED_DLLS:
                shutil.copy(standin, os.path.join(d, name + ".dll"))
        exe = os.path.join(app_dir, "Tolvanex.exe")
        shutil.copy(os.path.join(bindir, "Tolvanex.exe"), exe)
        log = os.path.join(work, "loaded.txt")
        env = dict(wine.env, WINEDEBUG="+loaddll", TVX_PLANT_LOG=windows_path(log),
                   WINEDLLOVERRIDES="mscoree,mshtml=;" + ",".join(PLANTED_DLLS) + "=n,b")
        wine.set_version("win10")
        app = wine.x.launch([wine.wine, exe], env=env, cwd=start_dir)
        try:
            info = wine.window("Form1", START_TIMEOUT)
            if not res.check(f"{label}: window Form1 shown", info is not None):
                return
            try:
                poll_until(lambda: rect_pixels(x, info)[16][72] == GREY, START_TIMEOUT,
                           "the field's grey rectangle")
                grey = True
            except HarnessError:
                grey = False
            res.check(f"{label}: the field's grey rectangle drawn (Direct2D)", grey)
            res.check(f"{label}: the frame image drawn over it",
                      not plain_rectangle(rect_pixels(x, info)))
            focus_x_window(x, "Form1")
            x.key("Tab")
            x.type_text("plant test")
            x.key("ctrl+Left")
            x.type_text("X")
            x.key("ctrl+a")
            x.key("ctrl+c")
            want = "plant Xtest"
            clip = clipboard_once(wine, want, "the typed text on the clipboard")
            res.check(f"{label}: keys reach the field, Ctrl+Left stops at the word (Uniscribe)",
                      clip == want, repr(clip))
            tree = uia_client(wine, "tree", "Form1", "10000")
            res.check(f"{label}: UI Automation reads the window",
                      ((tree or {}).get("root") or {}).get("name") == "Form1", str(tree))
            focus_x_window(x, "Form1")
            x.key("alt+F4")
            code = app.wait_exit(STEP_TIMEOUT * 2)
            res.check(f"{label}: closing ends with exit code 0", code == 0, f"exit {code}")
        finally:
            app.kill()
        recorded = open(log, encoding="utf-8").read().split() if os.path.exists(log) else []
        res.check(f"{label}: no stand-in was loaded", not recorded, ", ".join(recorded))
        modules = loaded_modules(app.stderr_lines())
        ours = [(p, how) for p, how in modules
                if p.lower().startswith(windows_path(work).lower()) and
                not p.lower().endswith("\\tolvanex.exe")]
        res.check(f"{label}: nothing loaded from the program's folder or the start folder",
                  not ours, str(ours))
        system = ("c:\\windows\\system32\\", "c:\\windows\\syswow64\\")
        for name in PLANTED_DLLS:
            copies = [(p, how) for p, how in modules
                      if p.lower().rsplit("\\", 1)[-1] == name + ".dll"]
            if not copies and name not in PLANTED_MUST_LOAD:
                continue
            res.check(f"{label}: {name}.dll loaded from the system folder (Wine's own copy)",
                      bool(copies) and all(p.lower().startswith(system) and how == "builtin"
                                           for p, how in copies), str(copies))
        # Where SetDefaultDllDirectories is missing, the backend loads by full path: the same
        # stand-ins, a program that never restricts its search, the DLLs in the program's order.
        fallback = os.path.join(app_dir, "tvx_dll_fallback.exe")
        shutil.copy(os.path.join(wine.bindir, "tvx_dll_fallback.exe"), fallback)
        log2 = os.path.join(work, "loaded-by-path.txt")
        names = ["dwrite", "d2d1", "usp10", "shcore", "uiautomationcore", "windowscodecs"]
        r = subprocess.run([wine.wine, fallback] + [n + ".dll" for n in names],
                           env=dict(env, TVX_PLANT_LOG=windows_path(log2)), cwd=start_dir,
                           capture_output=True, timeout=STEP_TIMEOUT * 4)
        out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
        got = {w[1].lower(): w[2] if w[0] == "loaded" else None
               for w in (line.split(None, 2) for line in out) if len(w) >= 2}
        recorded = open(log2, encoding="utf-8").read().split() if os.path.exists(log2) else []
        res.check(f"{label}: loaded by full path (no SetDefaultDllDirectories), no stand-in "
                  "was loaded", not recorded and r.returncode == 0,
                  f"exit {r.returncode}; " + ", ".join(recorded))
        for name in names:
            path = got.get(name + ".dll")
            res.check(f"{label}: {name}.dll by full path from the system folder",
                      bool(path) and path.lower().startswith(system), repr(path))
        ours = [(p, how) for p, how in loaded_modules(r.stderr.decode("utf-8", "replace")
                                                       .splitlines())
                if p.lower().startswith(windows_path(work).lower()) and
                not p.lower().endswith("\\tvx_dll_fallback.exe")]
        res.check(f"{label}: by full path, no dependency from the program's or the start folder",
                  not ours, str(ours))
    finally:
        shutil.rmtree(work, ignore_errors=True)


GROUPS = {"demo": run_demo, "app": run_app, "session": run_session, "depth": run_depth,
          "position": run_position, "words": run_words, "uia": run_uia,
          "ime": run_ime, "preview": run_preview, "planting": run_planting}


def main():
    global START_TIMEOUT, STEP_TIMEOUT
    ap = argparse.ArgumentParser()
    ap.add_argument("--arch", choices=sorted(ARCHES), default="win64")
    ap.add_argument("--bin")
    ap.add_argument("--only", choices=sorted(GROUPS), action="append")
    # The planting group with another build's Tolvanex.exe (its folder), to show what that
    # build loads; the stand-in comes from --bin.
    ap.add_argument("--planting-bin")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin or os.path.join(ROOT, "build", args.arch, "bin"))
    groups = args.only or (["demo", "app", "session", "depth", "position", "words", "uia",
                            "ime", "preview", "planting"]
                           if args.arch == "win64" else
                           ["app", "session", "depth", "position", "words", "uia", "ime",
                            "planting"])
    if args.arch == "win32":
        # Possibly emulated: everything takes several times as long.
        START_TIMEOUT *= 3
        STEP_TIMEOUT *= 3
    res = Results()
    if not res.check("wine probe built", os.path.exists(os.path.join(bindir,
                                                                     "tvx_wine_probe.exe"))):
        return 1
    started = time.monotonic()
    with XServer(width=1920, height=1200) as x:
        wine = Wine(x, bindir, args.arch)
        try:
            for name in groups:
                t = time.monotonic()
                try:
                    if name == "planting" and args.planting_bin:
                        run_planting(res, wine, x, os.path.abspath(args.planting_bin))
                    else:
                        GROUPS[name](res, wine, x)
                except HarnessError as e:
                    res.check(f"{name} ({args.arch}): harness", False, str(e))
                print(f"group {name} ({args.arch}): {time.monotonic() - t:.0f} s", flush=True)
        finally:
            wine.close()
    print(f"{args.arch}: {time.monotonic() - started:.0f} s in all", flush=True)
    print(f"{res.failures} check(s) failed" if res.failures else "all checks passed")
    return 1 if res.failures else 0


if __name__ == "__main__":
    sys.exit(main())
