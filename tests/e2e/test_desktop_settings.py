"""End-to-end tests of the desktop's settings followed live: xsettingsd on a private Xvfb as the
settings manager, the built program, its wake-ups counted from /proc.

    /usr/bin/python3 tests/e2e/test_desktop_settings.py build/linux/bin/Tolvanex

Set TVX_SCREENSHOT_DIR to keep the window's pictures before and after the scale change.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XServer, accent_pixels, poll_until, wake_ups  # noqa: E402
from pngwrite import write_png  # noqa: E402

PROGRAM = None
GREY = 0xE0E0E0
SENTINEL = "\u2205sentinel"


def field(scale, x, y):
    """Device client coordinates of a point in the field's own logical coordinates."""
    return int((160 + x) * scale), int((112 + y) * scale)


def caret_column(win, scale=1.0):
    """The client x of the caret on the field's middle row, or None while it is not drawn: a
    dark column standing on the grey rectangle (grey one or two pixels to its left)."""
    x0, y = field(scale, 0, 20)
    x1, _ = field(scale, 154, 20)
    img = win.capture(x0, y, x1 - x0, 1)
    row = [img.pixel(x, 0) for x in range(img.width)]
    for x in range(2, len(row)):
        p = row[x]
        dark = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x60
        if dark and GREY in (row[x - 1], row[x - 2]):
            return x0 + x
    return None


def wake_ups_over(pid, seconds):
    before = wake_ups(pid)
    time.sleep(seconds)  # counting wake-ups needs a stretch of wall time
    return wake_ups(pid) - before


class DesktopSettingsTest(unittest.TestCase):
    def start(self, x, scale=1.0):
        app = x.launch([PROGRAM])
        win = x.wait_window("Form1")
        win.wait_pixel(*field(scale, 77, 20), GREY)
        return app, win

    def focus_and_type(self, x, win, text, scale=1.0):
        """Tab into the field and type; returns once the caret stands on the rectangle."""
        x.key("Tab")
        x.type_text(text)
        poll_until(lambda: caret_column(win, scale) is not None, what="the caret to show")

    def assertExit(self, app, code):
        rc = app.wait_exit()
        self.assertEqual(rc, code, "stderr: %r" % (app.stderr_lines(),))

    def test_the_caret_stops_blinking_and_waking_after_the_timeout(self):
        with XServer(dpi=96) as x:
            x.start_settings_manager({"Net/CursorBlinkTime": 400, "Gtk/CursorBlinkTimeout": 2})
            app, win = self.start(x)
            self.focus_and_type(x, win, "mm")
            typed = time.monotonic()
            # While it blinks (200 ms a phase) the program wakes for it.
            self.assertGreater(wake_ups_over(app.pid, 1.0), 0)
            # From 2 s after the last input on it is shown and nothing wakes the program.
            time.sleep(max(0.0, typed + 2.5 - time.monotonic()))
            self.assertEqual(wake_ups_over(app.pid, 2.0), 0)
            self.assertIsNotNone(caret_column(win))
            # A key starts the blinking again.
            x.key("End")
            self.assertGreater(wake_ups_over(app.pid, 1.0), 0)
            win.close()
            self.assertExit(app, 0)

    def test_with_blinking_off_the_caret_is_steady_and_costs_no_wake_up(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            self.focus_and_type(x, win, "mm")
            # The manager comes after the program: its arrival is noticed and followed.
            x.start_settings_manager({"Net/CursorBlink": 0})
            time.sleep(0.5)  # the caret's last phase change, if any, reaches the screen
            before = wake_ups(app.pid)
            shown = []
            for _ in range(20):
                shown.append(caret_column(win) is not None)
                time.sleep(0.1)
            self.assertEqual(wake_ups(app.pid) - before, 0)
            self.assertEqual(shown, [True] * 20)
            win.close()
            self.assertExit(app, 0)

    def test_a_live_change_of_scale_keeps_the_logical_size_and_the_corner(self):
        shots = os.environ.get("TVX_SCREENSHOT_DIR")
        with XServer(dpi=96) as x:
            manager = x.start_settings_manager({"Xft/DPI": 96 * 1024})
            app, win = self.start(x)
            self.assertEqual(win.geometry(), (690, 390, 502, 306))
            self.focus_and_type(x, win, "ab")
            poll_until(lambda: accent_pixels(win, 1.0) > 0, what="the focused frame image")
            before = accent_pixels(win, 1.0)
            if shots:
                write_png(os.path.join(shots, "scale-1.0.png"), win.capture(0, 0, 502, 306))
            manager.update({"Xft/DPI": 144 * 1024})
            win.wait_geometry(lambda g: g == (690, 390, 753, 459))
            # The frame image is drawn again for scale 1.5: its accent covers about 1.5 x 1.5
            # times the pixels (the scale's own bitmap is drawn, not the old one enlarged),
            # over the field's scaled rectangle.
            poll_until(lambda: accent_pixels(win, 1.5) > 1.8 * before,
                       what="the frame image at scale 1.5")
            self.assertLess(accent_pixels(win, 1.5), 3.2 * before)
            self.assertEqual(win.pixel(*field(1.5, 77, 30)), GREY)
            if shots:
                write_png(os.path.join(shots, "scale-1.5.png"), win.capture(0, 0, 753, 459))
            # Typing still works, and the caret is drawn at the new scale.
            x.type_text("cd")
            poll_until(lambda: caret_column(win, 1.5) is not None, what="the caret at 1.5")
            x.key("ctrl+a")
            x.set_clipboard(SENTINEL)
            poll_until(lambda: x.get_clipboard() == SENTINEL, what="the clipboard")
            x.key("ctrl+c")
            poll_until(lambda: x.get_clipboard() == "abcd", what="the field's text")
            win.close()
            self.assertExit(app, 0)

    def test_double_clicks_follow_the_desktops_double_click_time(self):
        # Two presses on the rim GAP seconds apart, under two double-click times: within the
        # first (1500 ms) they are a double click, which selects the word at the press; past the
        # second (100 ms) they are two single clicks, which select nothing. Only the setting
        # differs between the halves. The program times a press when it handles it: on a loaded
        # machine the gap it sees may grow by up to 1 s in the first half and shrink by up to
        # 0.4 s in the second.
        GAP = 0.5

        def two_presses():
            win.click(*field(1.0, 1, 20))
            time.sleep(GAP)
            win.click(*field(1.0, 1, 20))

        with XServer(dpi=96) as x:
            manager = x.start_settings_manager({"Net/DoubleClickTime": 1500})
            app, win = self.start(x)
            x.key("Tab")
            x.type_text("abc def")
            two_presses()
            x.set_clipboard(SENTINEL)
            poll_until(lambda: x.get_clipboard() == SENTINEL, what="the clipboard")
            x.key("ctrl+c")
            poll_until(lambda: x.get_clipboard() == "abc", what="the double-clicked word")
            # The same two presses under 100 ms: nothing is selected, so a copy leaves the
            # clipboard as it was.
            manager.update({"Net/DoubleClickTime": 100})
            time.sleep(1.6)  # the manager publishes the change; the last press is long past
            x.set_clipboard(SENTINEL)
            poll_until(lambda: x.get_clipboard() == SENTINEL, what="the clipboard")
            two_presses()
            x.key("ctrl+c")
            time.sleep(1.0)  # a copy, were there one, would have reached the clipboard by now
            self.assertEqual(x.get_clipboard(), SENTINEL)
            win.close()
            self.assertExit(app, 0)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
