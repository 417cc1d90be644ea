"""The X11 clipboard under faults, end to end, on a private Xvfb: the same table of rows runs
first against `zenity --entry` (GTK 3), the control, and then against the program. A row fails
when the program does worse than the control, or loses anything (a typed key, the clipboard's
text); when the control itself cannot run a row (a peer does not start), the test fails.

    /usr/bin/python3 tests/e2e/test_clipboard_faults.py build/linux/bin/Tolvanex

The clipboard's peers are small programs of this file's own (run as `--peer KIND FILE`): an
owner in python-xlib (which a row may stop with SIGSTOP or have answer late), an owner in GTK
(which sends a large text in INCR pieces), and a clipboard manager that takes a text over by
the freedesktop SAVE_TARGETS protocol. xclip owns and reads the 20 MB texts.

Rows:
  stopped paste   an owner stopped with SIGSTOP: Ctrl+V, then a typed key. The window does not
                  spin, the typed keys arrive, and the owner still owns the clipboard
  stopped menu    the same owner: the context menu opens at once and the clipboard stays
  late owner      an owner that answers after 1.5 s: its text arrives, typed keys kept
  dying owner     an owner that ends after two INCR pieces of a 1 MB text: nothing of it is
                  pasted, the typed keys arrive, nothing spins
  late menu       the same owner, through the context menu: its Paste is enabled once the owner
                  has said it has text, and pastes it
  gtk 300 kB      a paste from a GTK owner (INCR): it arrives (the control cuts it to its limit)
  xclip 20 MB     a paste from xclip (INCR): it arrives
  copy 20 MB      the field's 20 MB text copied and read back by xclip, exactly, and by two
                  xclip readers at once
  manager         copy, then quit with a clipboard manager running: the text outlives the program
  stopped manager the same with the clipboard manager stopped: the program still ends, within
                  its bounded wait (5 s)
  primary         a selection in the field is offered as PRIMARY; a middle press on the field
                  pastes another program's PRIMARY at the pressed place
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import HarnessError, XServer, poll_until  # noqa: E402

SENTINEL = "sentinel-before-copy"
GREY = 0xE0E0E0
# How long a pending paste holds the keys typed after it at most, with room for a loaded machine.
PROGRAM_BOUND_S = 3.0
GTK_ENTRY_LIMIT = 65535  # bytes

# ---------------------------------------------------------------------------------------------
# Peers


def peer_owner(path, delay):
    """Owns the CLIPBOARD with the file's text (UTF8_STRING, STRING, TARGETS), answering every
    request after `delay` seconds. Ends when another client takes the clipboard."""
    from Xlib import X, Xatom, display as xdisplay
    from Xlib.protocol import event as xevent
    with open(path, "rb") as f:
        data = f.read()
    d = xdisplay.Display()
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    clipboard = d.intern_atom("CLIPBOARD")
    targets = d.intern_atom("TARGETS")
    utf8 = d.intern_atom("UTF8_STRING")
    w.set_selection_owner(clipboard, X.CurrentTime)
    d.sync()
    print("ready", flush=True)
    while True:
        e = d.next_event()
        if e.type == X.SelectionClear:
            return 0
        if e.type != X.SelectionRequest:
            continue
        if delay:
            time.sleep(delay)
        prop = e.property or e.target
        if e.target == targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8, Xatom.STRING])
        elif e.target in (utf8, Xatom.STRING):
            e.requestor.change_property(prop, e.target, 8, data)
        else:
            prop = X.NONE
        e.requestor.send_event(xevent.SelectionNotify(
            time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
            property=prop))
        d.flush()


def peer_dying(path):
    """Owns the CLIPBOARD with the file's text and sends it in INCR pieces of 64 kB, but ends
    (as a crash would) after the second piece."""
    from Xlib import X, Xatom, display as xdisplay
    from Xlib.protocol import event as xevent
    with open(path, "rb") as f:
        data = f.read()
    d = xdisplay.Display()
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    clipboard, targets = d.intern_atom("CLIPBOARD"), d.intern_atom("TARGETS")
    utf8, incr = d.intern_atom("UTF8_STRING"), d.intern_atom("INCR")
    w.set_selection_owner(clipboard, X.CurrentTime)
    d.sync()
    print("ready", flush=True)
    transfer = None  # (requestor, property)
    sent = 0
    while True:
        e = d.next_event()
        if e.type == X.SelectionRequest:
            prop = e.property or e.target
            if e.target == targets:
                e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8])
            elif e.target == utf8 and transfer is None:
                e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
                e.requestor.change_property(prop, incr, 32, [len(data)])
                transfer = (e.requestor, prop)
            else:
                prop = X.NONE
            e.requestor.send_event(xevent.SelectionNotify(
                time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
                property=prop))
            d.flush()
        elif (e.type == X.PropertyNotify and transfer and e.window == transfer[0] and
              e.atom == transfer[1] and e.state == X.PropertyDelete):
            if sent == 2:
                os._exit(0)
            transfer[0].change_property(transfer[1], utf8, 8,
                                        data[sent * 65536:(sent + 1) * 65536])
            sent += 1
            d.flush()


def peer_gtk(path):
    """Owns the CLIPBOARD through GTK 3 with the file's text (GTK serves a large one in INCR
    pieces)."""
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gtk
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    cb.set_text(text, -1)
    print("ready", flush=True)
    Gtk.main()
    return 0


def peer_manager(path):
    """A clipboard manager: owns CLIPBOARD_MANAGER; asked for SAVE_TARGETS by a program that
    ends, it reads the CLIPBOARD's UTF8_STRING (whole or in INCR pieces), takes the clipboard
    over, serves the text and tells the program it is done. What it saved goes to the file."""
    from Xlib import X, Xatom, display as xdisplay
    from Xlib.protocol import event as xevent
    d = xdisplay.Display()
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                      event_mask=X.PropertyChangeMask)
    atom = d.intern_atom
    manager, clipboard = atom("CLIPBOARD_MANAGER"), atom("CLIPBOARD")
    save, targets, utf8 = atom("SAVE_TARGETS"), atom("TARGETS"), atom("UTF8_STRING")
    incr, prop = atom("INCR"), atom("_MANAGER_DATA")
    w.set_selection_owner(manager, X.CurrentTime)
    d.sync()
    print("ready", flush=True)
    asked = None
    saved = None
    pieces = None

    def reply(req, ok):
        req.requestor.send_event(xevent.SelectionNotify(
            time=req.time, requestor=req.requestor, selection=req.selection, target=req.target,
            property=(req.property or req.target) if ok else X.NONE))
        d.flush()

    def saved_all(text):
        nonlocal saved
        saved = text
        with open(path, "wb") as f:
            f.write(text)
        w.set_selection_owner(clipboard, X.CurrentTime)
        if asked is not None:
            reply(asked, True)

    while True:
        e = d.next_event()
        if e.type == X.SelectionRequest and e.selection == manager:
            if e.target == save:
                asked = e
                w.convert_selection(clipboard, utf8, prop, X.CurrentTime)
                d.flush()
            elif e.target == targets:
                e.requestor.change_property(e.property, Xatom.ATOM, 32, [targets, save])
                reply(e, True)
            else:
                reply(e, False)
        elif e.type == X.SelectionRequest and e.selection == clipboard and saved is not None:
            p = e.property or e.target
            if e.target == targets:
                e.requestor.change_property(p, Xatom.ATOM, 32, [targets, utf8])
                reply(e, True)
            elif e.target == utf8 and len(saved) < 200000:
                e.requestor.change_property(p, utf8, 8, saved)
                reply(e, True)
            else:
                reply(e, False)
        elif e.type == X.SelectionNotify and e.requestor == w and e.selection == clipboard:
            if e.property == X.NONE:
                if asked is not None:
                    reply(asked, False)
                continue
            value = w.get_full_property(prop, X.AnyPropertyType)
            w.delete_property(prop)
            d.flush()
            if value is not None and value.property_type == incr:
                pieces = []
            elif value is not None:
                saved_all(bytes(value.value))
        elif (e.type == X.PropertyNotify and e.window == w and e.atom == prop and
              e.state == X.PropertyNewValue and pieces is not None):
            value = w.get_full_property(prop, X.AnyPropertyType)
            w.delete_property(prop)
            d.flush()
            chunk = bytes(value.value) if value is not None else b""
            if chunk:
                pieces.append(chunk)
            else:
                saved_all(b"".join(pieces))
                pieces = None


# ---------------------------------------------------------------------------------------------
# The two subjects


class Subject:
    def __init__(self, name, x, program):
        self.name = name
        self.x = x
        if name == "zenity":
            self.app = x.launch(["zenity", "--entry", "--title", "Entry"])
            self.win = x.wait_window("Entry", timeout=20)
            # GTK shows the entry focused; it needs the window to have the keyboard.
            poll_until(lambda: self.win.geometry()[2] > 0, what="zenity's window")
            time.sleep(0.5)
            self.win.focus()
            # The entry's left end (below the label, above the buttons).
            self.left_of_text = (20, 52)
        else:
            self.left_of_text = (160 + 2, 112 + 20)
            self.app = x.launch([program])
            self.win = x.wait_window("Form1")
            self.win.wait_pixel(160 + 77, 112 + 20, GREY)
            self.win.focus()
            x.key("Tab")
        time.sleep(0.2)

    def menu_key(self):
        self.x.key("Menu")

    def sentinel_owner(self):
        return self._sentinel_owner

    def set_sentinel_owner(self):
        self._sentinel_owner = self.x.clipboard_owner()

    def quit(self):
        """Ends the subject as a user does: Enter for zenity's dialog, the close box for the
        program."""
        if self.name == "zenity":
            self.x.key("Return")
        else:
            self.win.close()
        return self.app.wait_exit(timeout=20)


class Peer:
    def __init__(self, x, kind, text, *extra):
        self.file = tempfile.NamedTemporaryFile(prefix="tvx-clip-", delete=False)
        self.file.write(text.encode("utf-8") if isinstance(text, str) else text)
        self.file.close()
        self.proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--peer", kind, self.file.name] +
            list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=x.env(),
            start_new_session=True)
        line = self.proc.stdout.readline().decode().strip()
        if line != "ready":
            self.proc.kill()
            err = self.proc.communicate(timeout=5)[1].decode("utf-8", "replace")
            os.unlink(self.file.name)
            raise HarnessError("the %s peer did not start: %r %s" % (kind, line, err))
        self.stopped = False

    def stop(self):
        os.kill(self.proc.pid, signal.SIGSTOP)
        self.stopped = True

    def saved(self):
        with open(self.file.name, "rb") as f:
            return f.read()

    def close(self):
        if self.stopped:
            os.kill(self.proc.pid, signal.SIGCONT)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        os.unlink(self.file.name)


def cpu_share(app, seconds):
    """The share of one CPU the subject used over the next `seconds`."""
    t0, c0 = time.monotonic(), app.cpu_ticks()
    time.sleep(seconds)
    ticks = app.cpu_ticks() - c0
    return ticks / os.sysconf("SC_CLK_TCK") / (time.monotonic() - t0)


# ---------------------------------------------------------------------------------------------
# Rows: each returns (passed, detail)


def row_stopped_paste(x, s):
    peer = Peer(x, "owner", "owner text")
    try:
        owner = x.clipboard_owner()
        peer.stop()
        x.type_text("a")
        x.key("ctrl+v")
        x.type_text("b")
        cpu = cpu_share(s.app, PROGRAM_BOUND_S + 0.5)
        intact = x.clipboard_owner() == owner
        got = s_text(x, s)
        ok = intact and cpu < 0.3 and got == "ab"
        return ok, "clipboard kept by its owner: %s, cpu %.0f %%, text %r" % (
            intact, cpu * 100, got)
    finally:
        peer.close()


def row_stopped_menu(x, s):
    peer = Peer(x, "owner", "owner text")
    try:
        owner = x.clipboard_owner()
        peer.stop()
        t0 = time.monotonic()
        s.menu_key()
        try:
            x.wait_popup(timeout=5)
            opened = time.monotonic() - t0
        except HarnessError:
            opened = None
        cpu = cpu_share(s.app, 1.0)
        intact = x.clipboard_owner() == owner
        x.key("Escape")
        try:
            x.wait_no_popup(timeout=5)
        except HarnessError:
            pass
        # GTK waits for the owner's list of targets before it shows its menu (and stays
        # responsive meanwhile); the program shows its menu at once.
        shown = opened is not None and opened < 1.0
        ok = intact and cpu < 0.3 and (shown or s.name == "zenity")
        return ok, "menu opened after %s, clipboard kept: %s, cpu %.0f %%" % (
            "%.2f s" % opened if opened is not None else "never", intact, cpu * 100)
    finally:
        peer.close()


def row_late_owner(x, s):
    peer = Peer(x, "owner", "late text", "1.5")
    try:
        x.type_text("a")
        x.key("ctrl+v")
        x.type_text("b")
        # GTK asks for the list of targets first: two late answers.
        time.sleep(2 * 1.5 + 1.0)
        got = s_text(x, s)
        ok = got is not None and "late text" in got and got.replace("late text", "") == "ab"
        return ok, "text %r" % got
    finally:
        peer.close()


def row_late_menu(x, s):
    peer = Peer(x, "owner", "menu text", "1.5")
    try:
        x.type_text("a")
        s.menu_key()
        # The owner's list of targets comes after 1.5 s (GTK shows its menu only then; the
        # program asks next whether the text is empty, another 1.5 s): then Paste, the first
        # item enabled in a field with no selection, can be chosen, and its text comes 1.5 s
        # after that.
        x.wait_popup(timeout=5)
        time.sleep(2 * 1.5 + 1.0)
        x.key("Down")
        x.key("Return")
        time.sleep(1.5 + 2.0)
        if x.popups():
            x.key("Escape")
            x.wait_no_popup(timeout=5)
        got = s_text(x, s)
        return got == "amenu text", "text %r" % got
    finally:
        peer.close()


def row_dying_owner(x, s):
    peer = Peer(x, "dying", big_text(1 << 20))
    try:
        x.type_text("a")
        x.key("ctrl+v")
        x.type_text("b")
        cpu = cpu_share(s.app, PROGRAM_BOUND_S + 1.0)
        alive = s.app.running()
        got = s_text(x, s)
        ok = alive and cpu < 0.3 and got == "ab"
        return ok, "still running: %s, cpu %.0f %%, text %r" % (alive, cpu * 100, got)
    finally:
        peer.close()


def s_text(x, s, timeout=10):
    x.set_clipboard(SENTINEL)
    s.set_sentinel_owner()
    x.key("ctrl+a")
    x.key("ctrl+c")
    try:
        poll_until(lambda: x.clipboard_owner() != s.sentinel_owner(), timeout=timeout, what="copy")
    except HarnessError:
        return None
    # The owner has the text when it answers; a large one takes a while.
    got = poll_until(lambda: x.get_clipboard(timeout=60), timeout=60, what="the copy's text")
    x.key("End")
    return None if got == SENTINEL else got


def big_text(n):
    unit = "0123456789abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ-\u00e9\u20ac\n"
    return (unit * (n // len(unit.encode("utf-8")) + 1)).encode("utf-8")[:n].decode(
        "utf-8", "ignore")


def expect_paste(s, got, text):
    """Whole for the program; the control's entry keeps the first 65535 bytes or so (whole
    characters), which counts as its limit, not as a loss."""
    if got is None:
        return False
    if s.name == "zenity":
        return got == text[:len(got)] and len(got.encode("utf-8")) > GTK_ENTRY_LIMIT - 8
    return got == text


def row_gtk_300k(x, s):
    text = big_text(300 * 1024)
    peer = Peer(x, "gtk", text)
    try:
        poll_until(lambda: x.clipboard_owner(), what="the GTK owner")
        x.key("ctrl+v")
        time.sleep(1.0)
        got = s_text(x, s)
        return expect_paste(s, got, text), "%s of %d characters" % (
            len(got) if got is not None else "none", len(text))
    finally:
        peer.close()


def row_xclip_20m(x, s, state):
    text = big_text(20 << 20)
    x.set_clipboard(text)
    t0 = time.monotonic()
    x.key("ctrl+v")
    time.sleep(2.0)
    got = s_text(x, s, timeout=30)
    state["copy"] = (got, text, time.monotonic() - t0)
    return expect_paste(s, got, text), "%s of %d characters" % (
        len(got) if got is not None else "none", len(text))


def row_copy_20m(x, s, state):
    got, text, _ = state["copy"]
    # The subject still owns its copy: two programs read it at once, each must get it whole.
    procs = [subprocess.Popen(["xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=x.env())
             for _ in range(2)]
    outs = []
    for p in procs:
        try:
            outs.append(p.communicate(timeout=60)[0].decode("utf-8", "replace"))
        except subprocess.TimeoutExpired:
            p.kill()
            outs.append(None)
    both = got is not None and all(o == got for o in outs)
    if s.name == "zenity":
        # The control holds at most its limit: its whole text read back is the row.
        ok = got is not None and len(got) > 0 and both
        return ok, "read back %s characters (the entry's whole text), by two readers at once: %s" % (
            len(got) if got is not None else "none", both)
    ok = got == text and both
    return ok, "read back %s of %d characters%s, by two readers at once: %s" % (
        len(got) if got is not None else "none", len(text), ", exact" if got == text else "", both)


def row_manager(x, s, program):
    peer = Peer(x, "manager", b"")
    try:
        x.set_clipboard(SENTINEL)
        sentinel = x.clipboard_owner()
        x.type_text("kept text")
        x.key("ctrl+a")
        x.key("ctrl+c")
        poll_until(lambda: x.clipboard_owner() not in (None, sentinel), what="the subject's copy")
        before = x.clipboard_owner()
        t0 = time.monotonic()
        code = s.quit()
        took = time.monotonic() - t0
        got = x.get_clipboard()
        ok = got == "kept text" and peer.saved() == b"kept text"
        return ok, "after quitting (exit %s in %.2f s) the clipboard holds %r (owner %s)" % (
            code, took, got, "changed" if x.clipboard_owner() != before else "same")
    finally:
        peer.close()


def row_stopped_manager(x, s):
    peer = Peer(x, "manager", b"")
    try:
        peer.stop()
        x.type_text("kept text")
        x.key("ctrl+a")
        x.key("ctrl+c")
        time.sleep(0.5)
        t0 = time.monotonic()
        try:
            code = s.quit()
        except HarnessError:
            code = None
        took = time.monotonic() - t0
        # GTK's own wait is longer than the program's; the row asks only that it ends.
        ok = code == 0 and (took < 5.0 + 1.5 or s.name == "zenity")
        return ok, "exit %s after %.2f s" % (code, took)
    finally:
        peer.close()


def row_primary(x, s):
    x.type_text("hello")
    x.key("shift+Home")
    try:
        offered = poll_until(lambda: x.get_clipboard("primary") == "hello", timeout=5,
                             what="the field's selection as PRIMARY")
    except HarnessError:
        offered = False
    x.key("End")
    x.set_clipboard("XY", selection="primary")
    # Left of the text, on the field but off the program's rectangle (which takes presses).
    s.win.click(*s.left_of_text, button=2)
    time.sleep(1.0)
    got = s_text(x, s)
    return bool(offered) and got == "XYhello", "PRIMARY offered: %s, text after the press %r" % (
        bool(offered), got)


ORDER = ["stopped paste", "stopped menu", "late owner", "late menu", "dying owner", "gtk 300 kB", "xclip 20 MB",
         "copy 20 MB", "manager", "stopped manager", "primary"]


def run_subject(name, program):
    results = {}
    with XServer(dpi=96) as x:
        def fresh():
            return Subject(name, x, program)
        s = fresh()
        results["stopped paste"] = row_stopped_paste(x, s)
        s.app.kill()
        s = fresh()
        results["stopped menu"] = row_stopped_menu(x, s)
        s.app.kill()
        s = fresh()
        results["late owner"] = row_late_owner(x, s)
        s.app.kill()
        s = fresh()
        results["late menu"] = row_late_menu(x, s)
        s.app.kill()
        s = fresh()
        results["dying owner"] = row_dying_owner(x, s)
        s.app.kill()
        s = fresh()
        results["gtk 300 kB"] = row_gtk_300k(x, s)
        s.app.kill()
        s = fresh()
        state = {}
        results["xclip 20 MB"] = row_xclip_20m(x, s, state)
        results["copy 20 MB"] = row_copy_20m(x, s, state)
        s.app.kill()
        s = fresh()
        results["manager"] = row_manager(x, s, program)
        s.app.kill()
        s = fresh()
        results["stopped manager"] = row_stopped_manager(x, s)
        s.app.kill()
        s = fresh()
        try:
            results["primary"] = row_primary(x, s)
        except HarnessError as e:
            results["primary"] = (False, str(e))
        s.app.kill()
    return results


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--peer":
        kind, path = sys.argv[2], sys.argv[3]
        if kind == "owner":
            return peer_owner(path, float(sys.argv[4]) if len(sys.argv) > 4 else 0.0)
        if kind == "gtk":
            return peer_gtk(path)
        if kind == "dying":
            return peer_dying(path)
        if kind == "manager":
            return peer_manager(path)
        return 2
    if len(sys.argv) != 2:
        sys.exit("usage: test_clipboard_faults.py PROGRAM")
    program = os.path.abspath(sys.argv[1])
    started = time.monotonic()
    results = {}
    for name in ("zenity", "program"):
        try:
            results[name] = run_subject(name, program)
        except HarnessError as e:
            print("environment (%s): %s" % (name, e))
            return 1
    print("\n%-15s | %-6s | %-7s | %s" % ("row", "zenity", "program", "details"))
    ok = True
    mark = {True: "pass", False: "FAIL"}
    for r in ORDER:
        z, zdetail = results["zenity"][r]
        p, pdetail = results["program"][r]
        # Level with the control or better: a row the control fails does not excuse a loss of
        # the program's, so each program row must pass on its own.
        ok = ok and p
        print("%-15s | %-6s | %-7s | program: %s" % (r, mark[z], mark[p], pdetail))
        print("%-15s   %-6s   %-7s   zenity:  %s" % ("", "", "", zdetail))
    print("\n%.1f s" % (time.monotonic() - started))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
