#!/usr/bin/env python3
"""`tolvanex-res preview` under a private Xvfb (inside a private D-Bus session): a copy of the
program's form follows each save of its text, written in place or written anew and renamed
over it, within a second; a text with a syntax error keeps the form and shows the failure in a
bar, the next good save clears it; the focused control keeps the focus across a reload, and the
window's place and size as the user left them; aligned controls follow a resize; idle,
the preview makes no wake-ups; closing ends it with 0, an unreadable first text with 1; a form
of a class the tool does not know is shown as a plain form, with a warning.

usage: test_preview.py TOLVANEX-RES SOURCE-DIR [TEST-NAME...]
The median time from a save to the new title on screen over 20 saves is printed."""
import os
import shutil
import statistics
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Desktop, XServer, XWindow, in_private_session, poll_until,  # noqa: E402
                     wake_ups)

TOOL = None
SOURCE = None
GREY = 0xE0E0E0
BAR = 0xB00020
ROW = 112 + 20  # a row through the field (Position.Y 112, height 41)


def grey_left(win):
    """The first column of the field's grey rectangle in the row through the field, or None."""
    img = win.capture(0, ROW, None, 1)
    for x in range(img.width):
        if img.pixel(x, 0) == GREY:
            return x
    return None


class PreviewTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-preview-")
        form_dir = os.path.join(SOURCE, "resources", "form")
        for name in ("Form1.txt", "Edit1Style1.txt", "Edit1Style1LabelStyle1.txt",
                     "CMakeLists.txt"):
            shutil.copy(os.path.join(form_dir, name), self.dir)
        self.text = os.path.join(self.dir, "Form1.txt")
        with open(self.text) as f:
            self.original = f.read()

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, body, rename):
        if rename:  # as most editors save: a new file renamed over the old one
            tmp = self.text + ".new"
            with open(tmp, "w") as f:
                f.write(body)
            os.rename(tmp, self.text)
        else:
            with open(self.text, "w") as f:
                f.write(body)

    def form(self, caption, x):
        return self.original.replace('Caption = "Form1"', 'Caption = "%s"' % caption).replace(
            "Position.X = 160.0", "Position.X = %d.0" % x)

    def test_follows_saves_shows_failures_and_stays_idle(self):
        with XServer() as xs:
            app = xs.launch([TOOL, "preview", self.text])
            win = xs.wait_window("Form1")
            poll_until(lambda: grey_left(win) is not None, what="the field on screen")
            left0 = grey_left(win)

            # Idle: no wake-ups at all over 3 s, once the start-up's last work (the
            # accessibility module's connection to the session bus) is done.
            time.sleep(1)
            before = wake_ups(app.pid)
            time.sleep(3)  # counting wake-ups needs a stretch of wall time
            self.assertEqual(wake_ups(app.pid) - before, 0)

            # 20 saves, in place and renamed over by turns: title and field follow.
            delays = []
            for n in range(1, 21):
                rename = n % 2 == 0
                caption, x = "Saved%d" % n, 160 + 10 * (n % 5)
                start = time.monotonic()
                self.write(self.form(caption, x), rename)
                win = xs.wait_window(caption, timeout=10)
                delays.append(time.monotonic() - start)
                poll_until(lambda: grey_left(win) == left0 + (x - 160), timeout=5,
                           what="the field at x %d after save %d (rename=%s)" % (x, n, rename))
                self.assertEqual(win.geometry()[2:], (502, 306))
            median = statistics.median(delays)
            print("save to screen: median %.0f ms, slowest %.0f ms over %d saves"
                  % (median * 1000, max(delays) * 1000, len(delays)))
            self.assertLessEqual(median, 1.0)

            # A style text the form takes in (through its style book's container) counts too:
            # the field's grey rectangle moves by 20 pixels.
            style = os.path.join(self.dir, "Edit1Style1.txt")
            with open(style) as f:
                style_text = f.read()
            old = '    StyleName = "Rectangle1Style"\n    Position.X = 5.0\n'
            self.assertEqual(style_text.count(old), 1)
            base = grey_left(win)
            with open(style + ".new", "w") as f:
                f.write(style_text.replace(old, old.replace("5.0", "25.0")))
            os.rename(style + ".new", style)
            poll_until(lambda: (xs.find_window(caption) is not None
                                and grey_left(xs.find_window(caption)) == base + 20),
                       timeout=5, what="the style text's change on screen")

            # A syntax error: the form stays, the bar shows file, line and column.
            good = self.form("Good", 160)
            self.write(good, True)
            win = xs.wait_window("Good")
            errors_before = len(app.stderr_lines())
            self.write(good.replace('Caption = "Good"', 'Caption = "Good'), False)
            poll_until(lambda: any(("%s:8:13: error: EParserError" % self.text) in l
                                   for l in app.stderr_lines()[errors_before:]),
                       what="the failure's place on stderr")
            win.wait_pixel(4, 2, BAR)
            self.assertIsNotNone(xs.find_window("Good"))
            self.assertEqual(grey_left(win), left0 + 20)
            # Fixed: the bar goes.
            self.write(self.form("Fixed", 160), True)
            win = xs.wait_window("Fixed")
            poll_until(lambda: win.pixel(4, 2) != BAR, what="the bar to go")

            # The focused control keeps the focus across a reload: typing goes into the field.
            win.focus()
            xs.key("tab")
            time.sleep(0.2)
            self.write(self.form("Focused", 160), False)
            win = xs.wait_window("Focused")
            poll_until(lambda: grey_left(win) is not None, what="the field after the reload")
            xs.set_clipboard("sentinel")
            poll_until(lambda: xs.get_clipboard() == "sentinel", what="the clipboard")
            xs.type_text("kept")
            xs.key("ctrl+a")
            xs.key("ctrl+c")
            poll_until(lambda: xs.get_clipboard() == "kept", timeout=5,
                       what="the field to hold the focus after the reload")

            win.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_a_reload_keeps_the_place_and_size_the_user_gave(self):
        # Moved to 300,200 and resized to 640 x 420, the window stays there over a save, with
        # and without a window manager; the stored place is 690,390 and 502 x 306.
        for managed in (False, True):
            with self.subTest(window_manager=managed), XServer() as xs:
                desktop = Desktop(xs) if managed else None
                self.write(self.original, False)
                app = xs.launch([TOOL, "preview", self.text])

                def window(title):
                    if desktop is None:
                        return xs.wait_window(title)
                    wid = desktop.client(title)
                    return XWindow(xs, xs.d.create_resource_object("window", wid))

                win = window("Form1")
                win.wait_geometry(lambda g: g[2:] == (502, 306))
                win.xwin.configure(x=300, y=200, width=640, height=420)
                xs.d.sync()
                moved = win.wait_geometry(lambda g: g[2:] == (640, 420) and g[:2] != (690, 390))
                time.sleep(0.3)  # the program takes the new place from its configure events
                moved = win.geometry()
                self.write(self.form("Moved", 160), True)
                win = window("Moved")
                poll_until(lambda: grey_left(win) is not None, what="the reloaded field")
                self.assertEqual(win.geometry(), moved)
                if desktop is None:
                    self.assertEqual(moved, (300, 200, 640, 420))
                win.close()
                self.assertEqual(app.wait_exit(), 0)

    def test_aligned_controls_follow_the_windows_resize(self):
        # A client-aligned layout holding a bottom-aligned blue bar (margins 10 all round):
        # the bar stays along the window's bottom edge as the window grows.
        blue = 0x2060C0
        with open(self.text, "w") as f:
            f.write('object TForm1 Form1\n  Caption = "Aligned"\n  ClientHeight = 200\n'
                    '  ClientWidth = 300\n  Position = Designed\n'
                    '  object TLayout Layout1\n    Align = Client\n'
                    '    Size.Width = 300.0\n    Size.Height = 200.0\n'
                    '    object TRectangle Rectangle1\n      Align = Bottom\n'
                    '      Margins.Left = 10.0\n      Margins.Top = 10.0\n'
                    '      Margins.Right = 10.0\n      Margins.Bottom = 10.0\n'
                    '      Size.Height = 30.0\n      Fill.Color = xFF2060C0\n'
                    '      Stroke.Color = xFF2060C0\n    end\n  end\nend\n')
        with XServer() as xs:
            app = xs.launch([TOOL, "preview", self.text])
            win = xs.wait_window("Aligned")
            win.wait_pixel(150, 175, blue)  # the bar: 10 to 290 across, 160 to 190 down
            self.assertNotEqual(win.pixel(5, 175), blue)
            win.xwin.configure(width=500, height=400)
            xs.d.sync()
            win.wait_geometry(lambda g: g[2:] == (500, 400))
            win.wait_pixel(480, 375, blue)
            self.assertNotEqual(win.pixel(150, 175), blue)
            self.assertNotEqual(win.pixel(495, 375), blue)
            win.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_a_form_of_an_unknown_class_is_shown_as_a_plain_form(self):
        with XServer() as xs:
            with open(self.text, "w") as f:
                f.write(self.original.replace("object TForm1 Form1", "object TForm9 Form9")
                        .replace('Caption = "Form1"', 'Caption = "Plain"'))
            app = xs.launch([TOOL, "preview", self.text])
            win = xs.wait_window("Plain")
            poll_until(lambda: grey_left(win) is not None, what="the field on screen")
            self.assertTrue(any("Form1.txt:1:1: warning: class TForm9 is not known here" in l
                                for l in app.stderr_lines()), app.stderr_lines())
            win.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_a_first_text_that_is_no_file_ends_with_1_at_once(self):
        fifo = os.path.join(self.dir, "Fifo.txt")
        os.mkfifo(fifo)
        folder = os.path.join(self.dir, "Folder.txt")
        os.mkdir(folder)
        # (input, the reason in its one error line)
        cases = [(fifo, "it is a pipe that nobody writes"), (folder, "it is a folder"),
                 ("/dev/zero", "it is a device, not a file")]
        with XServer() as xs:
            for path, reason in cases:
                with self.subTest(path):
                    started = time.monotonic()
                    app = xs.launch([TOOL, "preview", path])
                    self.assertEqual(app.wait_exit(timeout=20), 1)
                    self.assertLess(time.monotonic() - started, 10)
                    errors = [l for l in app.stderr_lines() if l.strip()]
                    self.assertEqual(errors, [f'EFOpenError: Cannot open file "{path}": {reason}'])

    def test_unreadable_first_text_ends_with_1(self):
        with XServer() as xs:
            missing = os.path.join(self.dir, "Missing.txt")
            app = xs.launch([TOOL, "preview", missing])
            self.assertEqual(app.wait_exit(), 1)
            self.assertTrue(any("Missing.txt" in l for l in app.stderr_lines()),
                            app.stderr_lines())
            with open(self.text, "w") as f:
                f.write(self.original.replace("Caption =", "Captoin ="))
            app = xs.launch([TOOL, "preview", self.text])
            self.assertEqual(app.wait_exit(), 1)
            self.assertTrue(any("Form1.txt:8:3: error:" in l and "Captoin" in l
                                for l in app.stderr_lines()), app.stderr_lines())


if __name__ == "__main__":
    in_private_session(sys.argv)
    TOOL = sys.argv[1]
    SOURCE = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
