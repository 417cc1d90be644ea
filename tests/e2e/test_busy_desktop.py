"""End-to-end: the program on a desktop with a window manager (openbox) and other programs'
windows (two xterms). While the focus moves between those, the program in the background is not
woken; focused with its caret blinking, it wakes once per blink phase. zenity's entry runs beside
it as the control: its counts are printed, not judged. Wake-ups are voluntary context switches of
the window's thread (/proc/PID/task/PID/status), counted over a stretch of wall time.

    /usr/bin/python3 tests/e2e/test_busy_desktop.py build/linux/bin/Tolvanex
"""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, XServer, poll_until  # noqa: E402
from Xlib import X  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402

PROGRAM = None
FOCUS_MOVES = 20
BLINK_PHASE_S = 0.6  # the desktop default: a 1.2 s cycle


def thread_wake_ups(pid):
    """Voluntary context switches of the process's first thread (the one with the window)."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise HarnessError("no voluntary_ctxt_switches for %d" % pid)


class Desktop:
    """openbox on the server, and the window manager's view of the windows."""

    def __init__(self, x):
        self.x = x
        self.d = x.d
        self.atom = self.d.intern_atom
        x.launch(["openbox", "--sm-disable"])
        poll_until(lambda: self.root_property("_NET_SUPPORTING_WM_CHECK"),
                   what="openbox to manage the screen")

    def root_property(self, name):
        p = self.x.root.get_full_property(self.atom(name), X.AnyPropertyType)
        return list(p.value) if p is not None else []

    def title(self, wid):
        w = self.d.create_resource_object("window", wid)
        p = w.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
        if p is not None and p.value:
            v = p.value
            return v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v)
        name = w.get_wm_name()
        return name.decode("latin-1") if isinstance(name, bytes) else (name or "")

    def client(self, title):
        """The managed window of that title (its client window, not the frame)."""
        def find():
            for wid in self.root_property("_NET_CLIENT_LIST"):
                if self.title(wid) == title:
                    return wid
            return None
        return poll_until(find, what="a managed window titled %r" % title)

    def active(self):
        v = self.root_property("_NET_ACTIVE_WINDOW")
        return v[0] if v else 0

    def activate(self, wid):
        """Asks the window manager to activate the window, as a task bar does."""
        ev = xevent.ClientMessage(window=self.d.create_resource_object("window", wid),
                                  client_type=self.atom("_NET_ACTIVE_WINDOW"),
                                  data=(32, [2, X.CurrentTime, 0, 0, 0]))
        self.x.root.send_event(ev, event_mask=X.SubstructureRedirectMask |
                               X.SubstructureNotifyMask)
        self.d.flush()
        poll_until(lambda: self.active() == wid, what="window %#x to be active" % wid)


class BusyDesktopTest(unittest.TestCase):
    def test_background_and_blinking_wake_ups_beside_zenity(self):
        with XServer(dpi=96) as x:
            desk = Desktop(x)
            app = x.launch([PROGRAM])
            form = desk.client("Form1")
            zenity = None
            if shutil.which("zenity"):
                zenity = x.launch(["zenity", "--entry", "--title", "Entry"])
                zenity_win = desk.client("Entry")
            terms = []
            for name in ("one", "two"):
                x.launch(["xterm", "-T", name, "-e", "sleep", "600"])
                terms.append(desk.client(name))
            desk.activate(terms[0])
            time.sleep(1.0)  # every window has drawn and taken the focus change in

            # Busy desktop: the focus goes back and forth between the two xterms.
            before = thread_wake_ups(app.pid)
            z_before = thread_wake_ups(zenity.pid) if zenity else 0
            for i in range(FOCUS_MOVES):
                desk.activate(terms[(i + 1) % 2])
                time.sleep(0.1)
            time.sleep(0.3)
            busy = thread_wake_ups(app.pid) - before
            z_busy = thread_wake_ups(zenity.pid) - z_before if zenity else None
            print("busy desktop, %d focus moves elsewhere: Tolvanex %d wake-ups, zenity %s"
                  % (FOCUS_MOVES, busy, z_busy if zenity else "not installed"))
            self.assertLessEqual(busy, 2)

            # Focused, with the caret blinking: one wake-up per phase, no more.
            desk.activate(form)
            x.key("Tab")
            x.type_text("a")
            time.sleep(1.0)  # the key and the window manager's doings are over
            seconds = 3.0
            before = thread_wake_ups(app.pid)
            t0 = time.monotonic()
            time.sleep(seconds)  # counting wake-ups needs a stretch of wall time
            blinking = thread_wake_ups(app.pid) - before
            # The phase changes that can fall within the stretch measured.
            phases = int((time.monotonic() - t0) / BLINK_PHASE_S) + 1
            z_blinking = None
            if zenity:
                desk.activate(zenity_win)  # its entry holds the focus within its window
                x.type_text("a")
                time.sleep(1.0)
                z_before = thread_wake_ups(zenity.pid)
                time.sleep(seconds)
                z_blinking = thread_wake_ups(zenity.pid) - z_before
            print("blinking, focused, %.1f s (%d phases at most): Tolvanex %d wake-ups, zenity %s"
                  % (seconds, phases, blinking, z_blinking if zenity else "not installed"))
            self.assertGreater(blinking, 0)
            self.assertLessEqual(blinking, phases)
            self.assertTrue(app.running())


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
