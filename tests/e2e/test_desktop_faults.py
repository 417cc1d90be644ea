"""Faults of the desktop around the program, end to end, each row run first against the control
(GTK 3's `zenity`) and then against the program, each on a private Xvfb inside a private D-Bus
session:

  display lost: idle         the X server is killed while the entry waits for keys
  display lost: menu         ... while the field's context menu is open
  display lost: Error box    ... while an "Error" box is shown (the program: the backend's demo
                             program, whose F2 shows it the way the program's loop does; the
                             control: `zenity --error`)
  display lost: start-up box ... while the start-up "Application Error" box is shown (the
                             program built without its form; the control: `zenity --error`)
      Each: exit code 1 within 100 ms of the kill, at most one line on standard error after
      it (the program's saying that the display went away), no process of the program's left.
  ime killed mid-composition ibus-daemon (with anthy) is killed while にほn is being composed
                             behind the committed かな: the composition ends and Home q End z
                             at once give qかなz
  ime started again          ibus-daemon is started again: kana Return composes かな
  ime stopped                ibus-daemon is stopped (SIGSTOP): x y z arrive within 6 s, after one
                             wait of the program's patience for ibus (the program only: GTK's
                             module waits 25 s for each key)
  openbox --replace x15      a window manager replaced 15 times (which can leave the X focus
                             at PointerRoot) with the pointer over the field: the letter typed
                             after each replace arrives

A row of the program passes when it is level with the control or better; when the control fails
a row, or a component cannot start, the test fails saying so. The table of both is printed at
the end.

    /usr/bin/python3 tests/e2e/test_desktop_faults.py build/linux/bin/Tolvanex \
        build/linux/bin/Tolvanex-noform build/linux/bin/tvx_backend_demo [--portal]

Without --portal the session's bus knows no ibus portal, so both reach ibus directly at its
address. With --portal only the input method rows run, and both reach ibus through its portal on
the session bus, as a sandboxed program does (IBUS_USE_PORTAL, which GTK's ibus module and the
program's own ibus client both follow): the session's bus offers ibus-portal, and its
activation environment names the display and the private folders, so the portal finds the
daemon whatever display number the server gets. After ibus-daemon is killed the portal ends
with it; when the daemon starts again it starts a new portal, and each client makes a new
input context through it.
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Desktop, HarnessError, XServer, XWindow, in_private_session,  # noqa: E402
                     poll_until)
import test_ime as ime_rows  # noqa: E402

EXIT_WITHIN_MS = 100
REPLACES = 15
LETTERS = "abcdefghijklmnopqrstuvwxyz"[:REPLACES]


class BrokenEnvironment(Exception):
    """A component (the X server, ibus, openbox, the control) does not work here."""


def session_processes(sid):
    """The processes still in the session a program was started in (its own id)."""
    r = subprocess.run(["pgrep", "-s", str(sid)], capture_output=True, text=True)
    return [int(p) for p in r.stdout.split()]


# --- the display's loss -------------------------------------------------------------------

def open_menu_zenity(x, app):
    win = x.wait_window("faults", timeout=20)
    win.click(90, 48, button=3)  # the entry, below the label
    x.wait_popup(timeout=5)


def open_menu_program(x, app):
    win = x.wait_window("Form1", timeout=20)
    win.click(311, 132, button=3)  # the field's rim (the field: logical 160, 112, 153 x 41)
    x.wait_popup(timeout=5)


def show_error_box_demo(x, app):
    x.wait_window("Backend Demo", timeout=20)
    app.wait_line("^ready ")
    x.key("F2")
    x.wait_window("Error", timeout=10)


DISPLAY_STATES = [
    # (row, control argv, how the control gets there, program key, how the program gets there)
    ("display lost: idle", ["zenity", "--entry", "--title", "faults"],
     lambda x, app: x.wait_window("faults", timeout=20), "program",
     lambda x, app: x.wait_window("Form1", timeout=20)),
    ("display lost: menu", ["zenity", "--entry", "--title", "faults"], open_menu_zenity,
     "program", open_menu_program),
    ("display lost: Error box", ["zenity", "--error", "--title", "Error", "--text", "failure"],
     lambda x, app: x.wait_window("Error", timeout=20), "demo", show_error_box_demo),
    ("display lost: start-up box",
     ["zenity", "--error", "--title", "Application Error", "--text", "failure"],
     lambda x, app: x.wait_window("Application Error", timeout=20), "noform",
     lambda x, app: x.wait_window("Application Error", timeout=20)),
]


def kill_display(argv, reach):
    """Starts argv on a private server, brings it to the state, kills the server; returns
    (ok, detail)."""
    with XServer(dpi=96) as x:
        app = x.launch(argv)
        try:
            reach(x, app)
        except HarnessError as e:
            raise BrokenEnvironment("%s did not reach the state: %s" % (argv[0], e))
        time.sleep(0.3)  # settled in the state
        before = len(app.stderr_lines())
        pidfd = os.pidfd_open(app.pid)
        try:
            started = time.monotonic()
            x.xvfb.kill()
            x.d = None  # the harness's own connection died with the server
            ready, _, _ = select.select([pidfd], [], [], 3.0)
            elapsed_ms = (time.monotonic() - started) * 1000
        finally:
            os.close(pidfd)
        if not ready:
            cpu = app.cpu_ticks()
            time.sleep(0.5)
            spin = app.cpu_ticks() - cpu
            app.kill()
            return False, "still running 3 s after the kill (%d CPU ticks in 0.5 s)" % spin
        code = app.wait_exit(timeout=5)
        time.sleep(0.3)  # a process forked for a box has had its time to go
        left = session_processes(app.pid)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        lines = [line.strip() for line in app.stderr_lines()[before:] if line.strip()]
        ok = (code == 1 and elapsed_ms <= EXIT_WITHIN_MS and len(lines) <= 1 and not left)
        detail = "exit %d after %.0f ms; stderr %r; %d processes left" % (
            code, elapsed_ms, lines, len(left))
        return ok, detail


def display_rows(programs):
    rows = {"zenity": {}, "program": {}}
    for name, control, reach_control, key, reach_program in DISPLAY_STATES:
        zok, zdetail = kill_display(control, reach_control)
        if not zok:
            raise BrokenEnvironment("the control (zenity) failed %s: %s" % (name, zdetail))
        rows["zenity"][name] = (zok, zdetail)
        rows["program"][name] = kill_display([programs[key]], reach_program)
        # The program says what happened, in one line.
        ok, detail = rows["program"][name]
        if ok and "display went away" not in detail:
            rows["program"][name] = (False, detail + " (no line saying the display went away)")
    return rows


# --- the input method ---------------------------------------------------------------------

def kill_ibus(ime):
    try:
        os.killpg(ime.proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    ime.proc.wait(5)


def keys_slowly(x, keys):
    """Keys one at a time, as a person presses them."""
    for k in keys:
        x.key(k)
        time.sleep(0.05)


def ime_rows_for(s, ime):
    x = s.x
    rows = {}
    s.focus_field()
    # anthy's first conversion loads its dictionary: done once, then dropped.
    ime_rows.type_slowly(x, "a")
    ime_rows.settle()
    x.key("space")
    ime_rows.settle(1.5)
    x.key("Escape")
    ime_rows.settle(0.3)
    x.key("Escape")
    ime_rows.settle()
    s.clear()
    ime_rows.type_slowly(x, "kana")
    ime_rows.settle()
    x.key("Return")
    if s.text("かな") != "かな":
        raise BrokenEnvironment("%s: no composing before the fault" % s.name)
    ime_rows.type_slowly(x, "nihon")
    ime_rows.settle()
    kill_ibus(ime)
    time.sleep(0.5)
    keys_slowly(x, ["Home", "q", "End", "z"])
    got = s.text("qかなz", timeout=3)
    rows["ime killed mid-composition"] = (got == "qかなz", "field %r after Home q End z" % got)

    try:
        ime.start("ibus did not start again")
    except ime_rows.BrokenEnvironment as e:
        raise BrokenEnvironment(str(e))
    s.win.focus()
    ime_rows.settle(1.0)
    s.clear()
    ime_rows.type_slowly(x, "kana")
    ime_rows.settle()
    x.key("Return")
    got = s.text("かな")
    rows["ime started again"] = (got == "かな", "field %r after kana Return" % got)
    if s.name == "program":
        rows["ime stopped"] = stopped_row(s, ime)
    return rows


def stopped_row(s, ime):
    """ibus-daemon stopped (SIGSTOP): its connection stays and no answer comes. The first key
    waits out the program's patience for ibus (2 s), then goes on, and the keys after it go
    straight on. The control is not run: GTK's ibus module waits for each key's answer with
    D-Bus's default timeout (25 s)."""
    x = s.x
    os.kill(ime.proc.pid, signal.SIGSTOP)
    try:
        started = time.monotonic()
        keys_slowly(x, ["x", "y", "z"])
        got = s.text("かなxyz", timeout=8)
        elapsed = time.monotonic() - started
    finally:
        os.kill(ime.proc.pid, signal.SIGCONT)
    ok = got == "かなxyz" and elapsed < 6
    return ok, "field %r %.1f s after x y z" % (got, elapsed)


def ime_table(program, portal):
    root = tempfile.mkdtemp(prefix="tvx-faults-")
    rows = {}
    try:
        for name in ("zenity", "program"):
            env = ime_rows.session_env(root, name)
            with XServer(dpi=96) as x:
                x.start_settings_manager({"Net/CursorBlink": 0})
                if portal:
                    # The portal the bus starts finds the daemon's address file by the display.
                    env["DISPLAY"] = x.display
                    env["IBUS_USE_PORTAL"] = "1"
                try:
                    ime = ime_rows.InputMethod(x, env, os.path.join(root, "ibus-%s.log" % name))
                except ime_rows.BrokenEnvironment as e:
                    raise BrokenEnvironment(str(e))
                try:
                    if name == "zenity":
                        s = ime_rows.Subject(name, x, ["zenity", "--entry", "--title", "faults"],
                                             "faults", env, [])
                    else:
                        s = ime_rows.Subject(name, x, [program], "Form1", env, ["Tab"])
                    ime_rows.settle(1.0)
                    rows[name] = ime_rows_for(s, ime)
                    s.app.kill()
                finally:
                    ime.close()
            if name == "zenity":
                failed = [r for r, (ok, _) in rows[name].items() if not ok]
                if failed:
                    raise BrokenEnvironment("the control (zenity) failed %s: %s" % (
                        ", ".join(failed), "; ".join(rows[name][r][1] for r in failed)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return rows


# --- the window manager replaced ----------------------------------------------------------

class ManagedSubject(ime_rows.Subject):
    """A subject under a window manager: its window is the managed client window."""

    def __init__(self, x, desk, argv, title, env):
        self.name = title
        self.x = x
        self.app = x.launch(argv, env=env)
        self.win = XWindow(x, x.d.create_resource_object("window", desk.client(title)))
        self.focus_keys = []
        self.field_area = None


def replace_rows(argv, title, field):
    """Types a letter after each `openbox --replace`, the pointer over the field; reads the
    field's text at the end. field: the point in client coordinates to click and point at (a
    click there focuses the field)."""
    with XServer(dpi=96) as x:
        env = {"DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        try:
            desk = Desktop(x)
        except HarnessError as e:
            raise BrokenEnvironment("openbox did not start: %s" % e)
        subject = ManagedSubject(x, desk, argv, title, env)
        win = subject.win
        time.sleep(0.5)
        win.click(*field)
        time.sleep(0.3)

        def field_on_screen():
            wx, wy, _, _ = win.geometry()
            return wx + field[0], wy + field[1]

        pointer_root = 0
        for ch in LETTERS:
            before = desk.root_property("_NET_SUPPORTING_WM_CHECK")
            x.launch(["openbox", "--replace", "--sm-disable"], env=env)
            try:
                poll_until(lambda: desk.root_property("_NET_SUPPORTING_WM_CHECK")
                           not in ([], before), timeout=10, what="the new openbox")
            except HarnessError as e:
                raise BrokenEnvironment(str(e))
            time.sleep(0.3)
            x.move_to(*field_on_screen())
            focus = x.d.get_input_focus().focus
            if (focus if isinstance(focus, int) else focus.id) == 1:  # PointerRoot
                pointer_root += 1
            x.type_text(ch)
            time.sleep(0.1)
        time.sleep(0.3)
        win.click(*field)  # the focus on the window again, to read the text
        time.sleep(0.3)
        got = subject.text(LETTERS) or ""
        subject.app.kill()
        arrived = sum(1 for c in LETTERS if c in got)
        ok = got == LETTERS
        return ok, "%d of %d letters arrive (%r); the focus was at PointerRoot after %d of %d " \
                   "replaces" % (arrived, REPLACES, got, pointer_root, REPLACES)


IME_ROWS = ["ime killed mid-composition", "ime started again", "ime stopped"]
ORDER = [s[0] for s in DISPLAY_STATES] + IME_ROWS + ["openbox --replace x%d" % REPLACES]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    portal = "--portal" in sys.argv[1:]
    if len(args) != 3:
        sys.exit("usage: test_desktop_faults.py PROGRAM PROGRAM-NOFORM BACKEND-DEMO [--portal]")
    programs = dict(zip(("program", "noform", "demo"), (os.path.abspath(a) for a in args)))
    # Without --portal the session's bus does not know ibus's portal, so every client reaches
    # ibus directly.
    in_private_session(sys.argv,
                       without_services=() if portal else ("org.freedesktop.portal.IBus",))
    for tool in ("zenity", "openbox", "ibus-daemon", "pgrep", "xclip"):
        if not shutil.which(tool):
            print("environment: %s is missing (bash scripts/install-deps)" % tool)
            return 1
    started = time.monotonic()
    results = {"zenity": {}, "program": {}}
    # Through the portal only the input method's rows differ: the others run without it.
    order = IME_ROWS if portal else ORDER
    try:
        if not portal:
            for name, table in display_rows(programs).items():
                results[name].update(table)
        for name, table in ime_table(programs["program"], portal).items():
            results[name].update(table)
        if not portal:
            row = "openbox --replace x%d" % REPLACES
            zok, zdetail = replace_rows(["zenity", "--entry", "--title", "faults"], "faults",
                                        (90, 48))
            if not zok:
                raise BrokenEnvironment("the control (zenity) failed %s: %s" % (row, zdetail))
            results["zenity"][row] = (zok, zdetail)
            results["program"][row] = replace_rows([programs["program"]], "Form1", (311, 132))
    except BrokenEnvironment as e:
        print("environment: %s" % e)
        return 1

    print("\n%-28s | %-6s | %-7s" % ("row", "zenity", "program"))
    ok = True
    mark = {True: "pass", False: "FAIL", None: "-"}
    for r in order:
        z, zdetail = results["zenity"].get(
            r, (None, "not run (GTK's ibus module waits for each key's answer with D-Bus's "
                      "default timeout)"))
        p, detail = results["program"][r]
        ok = ok and p
        print("%-28s | %-6s | %-7s" % (r, mark[z], mark[p]))
        print("%-28s   zenity:  %s" % ("", zdetail))
        print("%-28s   program: %s" % ("", detail))
    print("\n%.1f s" % (time.monotonic() - started))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
