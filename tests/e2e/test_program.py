"""End-to-end tests of the built program: a private Xvfb without a window manager, real X input,
the real clipboard, window geometry and pixels, and the exit code.

    /usr/bin/python3 tests/e2e/test_program.py build/linux/bin/Tolvanex build/linux/bin/Tolvanex-noform

Set TVX_SCREENSHOT_DIR to keep screenshots of the window, unfocused and focused.
"""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from Xlib import X  # noqa: E402
from harness import XServer, accent_pixels, poll_until  # noqa: E402
from pngwrite import write_png  # noqa: E402

PROGRAM = None
NOFORM = None
GREY = 0xE0E0E0
SENTINEL = "\u2205sentinel"


def field(scale, x, y):
    """Device client coordinates of a point in the field's own logical coordinates."""
    return int((160 + x) * scale), int((112 + y) * scale)


class ProgramTest(unittest.TestCase):
    def start(self, x, scale=1.0):
        app = x.launch([PROGRAM])
        win = x.wait_window("Form1")
        # The first frame is painted when the field's grey rectangle is on screen.
        cx, cy = field(scale, 77, 20)
        win.wait_pixel(cx, cy, GREY)
        return app, win

    def set_clipboard(self, x, text):
        """Puts text on the X clipboard and waits until its new owner serves it."""
        x.set_clipboard(text)
        poll_until(lambda: x.get_clipboard() == text, what="the clipboard to hold %r" % text)

    def copy_field_text(self, x, expect_copy=True):
        """Reads the field's text the way a person would: select all, copy, read the clipboard.
        Returns the sentinel when the program copied nothing."""
        self.set_clipboard(x, SENTINEL)
        x.key("ctrl+a")
        x.key("ctrl+c")
        try:
            poll_until(lambda: x.get_clipboard() != SENTINEL, timeout=5 if expect_copy else 1.5,
                       what="the program to copy")
        except Exception:
            pass
        return x.get_clipboard()

    def test_geometry_at_scale_1_and_1_5(self):
        for dpi, scale, expected in ((96, 1.0, (690, 390, 502, 306)),
                                     (144, 1.5, (1035, 585, 753, 459))):
            with self.subTest(dpi=dpi):
                with XServer(dpi=dpi) as x:
                    app, win = self.start(x, scale)
                    self.assertEqual(win.geometry(), expected)
                    self.assertTrue(win.has_focus())
                    shots = os.environ.get("TVX_SCREENSHOT_DIR")
                    if shots and dpi == 96:
                        w, h = expected[2], expected[3]
                        write_png(os.path.join(shots, "unfocused.png"), win.capture(0, 0, w, h))
                        x.key("Tab")
                        x.type_text("Tolvanex")
                        fx, fy = field(1.0, 1, 20)
                        poll_until(lambda: win.pixel(fx, fy) != 0xFFFFFF or True, what="focus")
                        write_png(os.path.join(shots, "focused.png"), win.capture(0, 0, w, h))
                    win.close()
                    self.assertExit(app, 0)

    def test_the_window_carries_the_programs_icon(self):
        # Set once the first frame is on the screen (decoding it is no part of the start).
        with XServer() as x:
            app, win = self.start(x)
            atom = x.d.intern_atom("_NET_WM_ICON")

            def icon():
                prop = win.xwin.get_full_property(atom, X.AnyPropertyType)
                return prop.value if prop is not None and len(prop.value) > 2 else None

            value = poll_until(icon, what="the window's icon")
            w, h = value[0], value[1]
            self.assertTrue(16 <= w <= 1024 and 16 <= h <= 1024, (w, h))
            self.assertEqual(len(value), 2 + w * h)
            self.assertTrue(any(p >> 24 for p in value[2:]), "some pixel of the icon is opaque")

    def test_typing_before_the_first_tab_changes_nothing(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            x.type_text("abc")
            x.key("Tab")
            self.assertEqual(self.copy_field_text(x, False), SENTINEL)  # nothing to copy
            x.type_text("hello world")
            self.assertEqual(self.copy_field_text(x), "hello world")
            win.close()
            self.assertExit(app, 0)

    def test_word_keys_follow_pangos_word_boundaries(self):
        # The field's words are Pango's: "don't" is one word, and the Thai run is split by
        # Pango's dictionary (a character-class table would give "don" and the whole run).
        thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A"
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            x.key("Tab")
            x.type_text("don't " + thai)
            for keys, selected in ((["Home", "ctrl+shift+Right"], "don't "),
                                   (["End", "ctrl+shift+Left"], thai[6:])):
                with self.subTest(keys=keys):
                    for k in keys:
                        x.key(k)
                    self.set_clipboard(x, SENTINEL)
                    x.key("ctrl+c")
                    poll_until(lambda: x.get_clipboard() != SENTINEL, what="the program to copy")
                    self.assertEqual(x.get_clipboard(), selected)
            win.close()
            self.assertExit(app, 0)

    def test_paste_through_the_x_clipboard(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            x.key("Tab")
            self.set_clipboard(x, "first line\r\nsecond line")
            x.key("ctrl+v")
            self.assertEqual(self.copy_field_text(x), "first line")
            self.set_clipboard(x, "one\ntwo")
            x.key("ctrl+a")
            x.key("shift+Insert")
            self.assertEqual(self.copy_field_text(x), "one\ntwo")
            x.key("ctrl+z")
            self.assertEqual(self.copy_field_text(x), "one\ntwo")
            win.close()
            self.assertExit(app, 0)

    def test_press_inside_the_rectangle_does_not_focus_but_the_rim_does(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            win.click(*field(1.0, 77, 20))
            x.type_text("x")
            x.key("Tab")  # focus now; the whole (empty) text is selected
            self.assertEqual(self.copy_field_text(x, False), SENTINEL)
            win.close()
            self.assertExit(app, 0)
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            win.click(*field(1.0, 1, 20))  # the rim, left of the rectangle
            x.type_text("rim")
            self.assertEqual(self.copy_field_text(x), "rim")
            win.close()
            self.assertExit(app, 0)

    def assertExit(self, app, code):
        rc = app.wait_exit()
        self.assertEqual(rc, code, "stderr: %r" % (app.stderr_lines(),))

    def test_the_frame_image_follows_the_focus(self):
        for dpi, scale in ((96, 1.0), (144, 1.5)):
            with self.subTest(dpi=dpi):
                with XServer(dpi=dpi) as x:
                    app, win = self.start(x, scale)
                    self.assertEqual(accent_pixels(win, scale), 0)
                    x.key("Tab")
                    poll_until(lambda: accent_pixels(win, scale) > 0,
                               what="the focused frame image")
                    win.close()
                    self.assertExit(app, 0)

    def test_the_context_menu_opens_at_a_right_press_on_the_rim_and_acts(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            x.key("Tab")
            x.type_text("menu text")
            win.click(*field(1.0, 151, 20), button=3)
            menu = x.wait_popup()
            x.key("Escape")
            x.wait_no_popup()
            # Keyboard operable: the last item is "Select All", then "Copy" through the menu.
            self.set_clipboard(x, SENTINEL)
            win.click(*field(1.0, 151, 20), button=3)
            x.wait_popup()
            x.key("Up")       # wraps to the last item, "Select All"
            x.key("Return")
            x.wait_no_popup()
            win.click(*field(1.0, 151, 20), button=3)
            x.wait_popup()
            x.key("Down")     # "Cut"
            x.key("Down")     # "Copy"
            x.key("Return")
            poll_until(lambda: x.get_clipboard() == "menu text", what="the menu's copy")
            win.close()
            self.assertExit(app, 0)

    def test_alt_f4_closes_without_a_window_manager(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            x.key("alt+F4")
            self.assertExit(app, 0)

    def test_sigterm_ends_with_exit_code_0(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            app.signal(signal.SIGTERM)
            self.assertExit(app, 0)

    def test_an_idle_program_uses_no_processor_time(self):
        with XServer(dpi=96) as x:
            app, win = self.start(x)
            poll_until(lambda: True)
            before = app.cpu_ticks()
            deadline_ticks = before
            import time
            time.sleep(2.0)  # measuring idleness needs a stretch of wall time
            self.assertLessEqual(app.cpu_ticks() - deadline_ticks, 1)
            win.close()
            self.assertExit(app, 0)

    def test_a_missing_form_definition_shows_the_application_error_box_and_exits_1(self):
        # SDL's X11 box draws its text with Xlib's core text requests; the X server's RECORD
        # extension hands them to the test, so the whole text is read as the box drew it.
        import re
        with XServer(dpi=96) as x:
            recorder = x.record_text()
            app = x.launch([NOFORM])
            box = x.wait_window("Application Error")
            drawn = poll_until(lambda: [lines for lines in recorder.text_lines().values()
                                        if lines and lines[-1] == "OK"],
                               what="the box's text and its OK button drawn")
            self.assertEqual(len(drawn), 1, drawn)
            self.assertRegex("\n".join(drawn[0]),
                             r"\AException EResNotFound in module %s at [0-9A-F]{8}\.\n"
                             r"Resource TForm1 not found\.\nOK\Z"
                             % re.escape(os.path.basename(NOFORM)))
            box.close()  # dismissing the box, as a window manager's close does
            self.assertEqual(app.wait_exit(), 1)

    def test_sigterm_during_the_application_error_box_ends_with_exit_code_1_within_2_s(self):
        import time
        with XServer(dpi=96) as x:
            app = x.launch([NOFORM])
            x.wait_window("Application Error")
            started = time.monotonic()
            app.signal(signal.SIGTERM)
            self.assertEqual(app.wait_exit(timeout=2), 1)
            self.assertLess(time.monotonic() - started, 2.0)
            x.wait_no_window("Application Error", timeout=2)

    def test_no_display_gives_one_line_and_exit_code_1(self):
        import subprocess
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        # SDL's own choice of driver in the environment does not override the program's: with
        # its off-screen or dummy driver the program would run unseen instead.
        for driver in (None, "offscreen", "dummy", "x11"):
            with self.subTest(SDL_VIDEODRIVER=driver):
                env = dict(base, **({"SDL_VIDEODRIVER": driver} if driver else {}))
                r = subprocess.run([PROGRAM], env=env, capture_output=True, text=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                lines = [line for line in r.stderr.splitlines() if line.strip()]
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertIn("Cannot open a display", lines[0])


if __name__ == "__main__":
    PROGRAM, NOFORM = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
