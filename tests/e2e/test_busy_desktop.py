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
from harness import Desktop, XServer, thread_wake_ups  # noqa: E402

PROGRAM = None
FOCUS_MOVES = 20
BLINK_PHASE_S = 0.6  # the desktop default: a 1.2 s cycle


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
