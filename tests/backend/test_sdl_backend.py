#!/usr/bin/python3
"""End to end test of the SDL backend: the backend demo program (tvx_backend_demo) under a
private X server, driven with real input through the harness of tests/e2e.

    /usr/bin/python3 tests/backend/test_sdl_backend.py build/<dir>/bin/tvx_backend_demo [-v]
"""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import HarnessError, XServer, poll_until  # noqa: E402

DEMO = None
TITLE = "Backend Demo"
GREY = 0x808080
WHITE = 0xFFFFFF
MENU = ["Cut", "Copy", "-", "Select All"]  # what the demo shows; "Cut" is disabled


class DemoCase(unittest.TestCase):
    """One X server for the class, a fresh demo program for each test."""

    dpi = 96

    @classmethod
    def setUpClass(cls):
        cls.x = XServer(dpi=cls.dpi)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def start(self, env=None):
        self.app = self.x.launch([DEMO], env=env)
        self.addCleanup(self.app.kill)
        self.win = self.x.wait_window(TITLE)
        self.scale = float(self.app.wait_line(r"^ready scale ([\d.]+)").group(1))
        self.app.wait_line("^activated$")
        # Painted: the grey rectangle at logical (100, 100)-(300, 200) is on the screen.
        self.win.wait_pixel(self.dev(200), self.dev(150), GREY)
        return self.app, self.win

    def dev(self, logical):
        return int(logical * self.scale)

    def output_after(self, action, pattern, timeout=None):
        """Runs action and waits for the next output line matching pattern."""
        start = len(self.app.lines())
        action()
        return self.app.wait_line(pattern, timeout=timeout, start=start)


class GeometryTest(DemoCase):
    def test_window_is_placed_and_sized_by_the_display_scale(self):
        # Logical (690, 390) with a 502 x 306 client area; the position and the client size are
        # multiplied by the scale, the size rounded up.
        cases = [(96, 1.0, (690, 390, 502, 306)), (144, 1.5, (1035, 585, 753, 459)),
                 (120, 1.25, (863, 488, 628, 383))]
        for dpi, scale, geometry in cases:
            with self.subTest(dpi=dpi):
                self.x.set_dpi(dpi)
                app, win = self.start()
                self.assertEqual(self.scale, scale)
                self.assertEqual(win.geometry(), geometry)
                self.assertTrue(win.has_focus(), "the shown window takes the keyboard")
                # The rectangle's edges at device pixels: inside grey, outside white.
                img = win.capture()
                s = scale
                self.assertEqual(img.pixel(int(100 * s), int(100 * s)), GREY)
                self.assertEqual(img.pixel(int(300 * s) - 1, int(200 * s) - 1), GREY)
                self.assertEqual(img.pixel(int(100 * s) - 1, int(150 * s)), WHITE)
                self.assertEqual(img.pixel(int(300 * s) + 1, int(150 * s)), WHITE)
                self.assertEqual(img.pixel(geometry[2] - 1, geometry[3] - 1), WHITE)
                win.close()
                self.assertEqual(app.wait_exit(), 0, app.stderr_lines())
        self.x.set_dpi(96)


class BackToBackKeysTest(DemoCase):
    def test_keys_sent_back_to_back_carry_the_modifiers_held_for_them(self):
        # Auto-typing sends keys through XTest without a pause: Shift+x, then End and Home.
        # SDL's own record of the modifiers can miss Shift's release there; the keys after it
        # must still arrive without Shift.
        app, win = self.start()
        from Xlib import XK
        codes = [self.x._keycode_for(sym)[0] for sym in (XK.XK_Shift_L, XK.XK_x, XK.XK_End,
                                                          XK.XK_Home)]
        shift, letter, end, home = codes
        start = len(app.lines())
        rounds = 40
        for _ in range(rounds):
            for code, down in [(shift, True), (letter, True), (letter, False), (shift, False),
                               (end, True), (end, False), (home, True), (home, False)]:
                self.x._fake_key(code, down)
            self.x.d.flush()
        self.x.d.sync()

        def moves():
            return [line for line in app.lines()[start:]
                    if line.startswith("key End ") or line.startswith("key Home ")]
        poll_until(lambda: len(moves()) >= 2 * rounds, what="%d End and Home keys" % (2 * rounds))
        self.assertEqual([line for line in moves() if not line.endswith(" 0")], [])
        self.assertEqual(len([line for line in app.lines()[start:] if line == "key X 1"]), rounds)


class LifetimeTest(DemoCase):
    def test_typed_text_arrives_as_committed_text(self):
        app, win = self.start()
        text = "Hello, W\u00f6rld! 1+1=2 \U0001F600"
        self.x.type_text(text)
        app.wait_line("^text \U0001F600$")
        typed = "".join(line[5:] for line in app.lines() if line.startswith("text "))
        self.assertEqual(typed, text)
        # Ctrl+letter is a command, not text.
        self.x.key("ctrl+z")
        app.wait_line("^key Z 4$")
        self.assertNotIn("text z", app.lines())

    def test_closing_like_a_window_manager_ends_with_code_0(self):
        app, win = self.start()
        win.close()
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.lines()[-1], "close")

    def test_alt_f4_closes_without_a_window_manager(self):
        app, win = self.start()
        self.x.key("alt+F4")
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.lines()[-1], "close")

    def test_sigterm_ends_the_session_with_code_0(self):
        app, win = self.start()
        app.terminate()
        self.assertEqual(app.wait_exit(), 0)
        self.assertEqual(app.lines()[-1], "session end")

    def test_an_idle_program_uses_no_processor_time(self):
        app, win = self.start()
        # Let start-up finish: the CPU time stops moving.
        last = [app.cpu_ticks()]

        def settled():
            time.sleep(0.3)
            now = app.cpu_ticks()
            same = now == last[0]
            last[0] = now
            return same

        poll_until(settled, 15, "the program to settle")
        before = app.cpu_ticks()
        time.sleep(2.0)
        self.assertEqual(app.cpu_ticks() - before, 0, "CPU ticks while idle for 2 s")
        self.assertTrue(app.running())


class FocusClickTest(DemoCase):
    def test_a_press_that_comes_with_the_focus_reaches_the_window(self):
        # What a click-to-focus window manager does: the focus is set as the press arrives, so
        # the program reads the focus and the press together. The press counts like any other
        # (a click into an inactive window places the caret where it lands).
        from Xlib import X
        from Xlib.ext import xtest
        app, win = self.start()
        d = self.x.d
        for button, number in [(1, 0), (3, 1), (1, 0)]:
            with self.subTest(button=button):
                start = len(app.lines())
                d.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)
                d.sync()
                app.wait_line("^deactivated$", start=start)
                start = len(app.lines())
                self.x.move_to(*self.root_of(self.dev(40), self.dev(40)))
                win.xwin.set_input_focus(X.RevertToParent, X.CurrentTime)
                xtest.fake_input(d, X.ButtonPress, button)
                xtest.fake_input(d, X.ButtonRelease, button)
                d.sync()
                m = app.wait_line(r"^down 40 40 (\d) 1$", start=start, timeout=5)
                self.assertEqual(int(m.group(1)), number)
                if button == 3:  # the demo opens its menu on the right button
                    self.x.wait_popup()
                    self.x.key("Escape")
                    app.wait_line(r"^menu -1$", start=start)

    def root_of(self, x, y):
        wx, wy, _, _ = self.win.geometry()
        return wx + x, wy + y


class ClipboardTest(DemoCase):
    def test_paste_takes_the_clipboard_text_unchanged(self):
        self.start()
        for text in ["plain", "two\r\nlines", "caf\u00e9 \u4e2d\u6587"]:
            with self.subTest(text=text):
                self.x.set_clipboard(text)
                m = self.output_after(lambda: self.x.key("ctrl+v"), r"^pasted (\d+)")
                self.assertEqual(int(m.group(1)), len(text.encode("utf-8")))

    def test_copy_puts_the_text_on_the_clipboard(self):
        self.start()
        self.x.type_text("abc\u00e9")
        self.app.wait_line("^text \u00e9$")
        self.output_after(lambda: self.x.key("ctrl+c"), "^copied 5$")
        self.assertEqual(self.x.get_clipboard(), "abc\u00e9", self.x.clipboard_error)

    def test_only_a_text_that_is_not_empty_counts_as_text_for_paste(self):
        self.start()
        for text, expected in [("", "^has none$"), ("a", "^has text$"), ("", "^has none$")]:
            with self.subTest(text=text):
                self.x.set_clipboard(text)
                self.output_after(lambda: self.x.key("ctrl+shift+v"), expected)

    def test_empty_and_large_clipboards_paste_and_copy_without_hanging(self):
        self.start()
        self.output_after(lambda: self.x.key("ctrl+v"), "^pasted none$")
        # 20 MB: more than one X request carries, offered incrementally by xclip, read whole.
        self.x.set_clipboard("x" * 20000000)
        t = time.monotonic()
        self.output_after(lambda: self.x.key("ctrl+v"), "^pasted 20000000 x", timeout=10)
        self.assertLess(time.monotonic() - t, 5)
        # The program's own 20 MB copy is served whole (in INCR pieces).
        self.output_after(lambda: self.x.key("ctrl+shift+c"), "^copied big$")
        self.assertEqual(self.x.get_clipboard(timeout=30), "y" * 20000000)
        self.x.type_text("k")
        self.app.wait_line("^text k$")


class PopupMenuTest(DemoCase):
    dpi = 144

    def open_menu_by_mouse(self, x, y):
        self.win.click(x, y, button=3)
        return self.x.wait_popup()

    def item_center(self, popup, index):
        """Root coordinates of an item's middle, from the menu's height (items 22 logical
        pixels high, the separator 9, 4 pixels of frame and padding at top and bottom)."""
        px, py, pw, ph = popup.geometry()
        heights = [9 if c == "-" else 22 for c in MENU]
        top = 4 + sum(heights[:index])
        return px + pw // 2, py + int((top + heights[index] / 2) * self.scale)

    def test_menu_opens_at_the_pointer_and_a_click_chooses(self):
        app, win = self.start()
        popup = self.open_menu_by_mouse(self.dev(300), self.dev(60))
        wx, wy, _, _ = win.geometry()
        px, py, pw, ph = popup.geometry()
        self.assertEqual((px, py), (wx + self.dev(300), wy + self.dev(60)))
        self.assertEqual(ph, int((8 + 22 * 3 + 9) * self.scale + 0.999))
        # Moving onto "Copy" highlights it; a click chooses it.
        cx, cy = self.item_center(popup, 1)
        self.x.move_to(cx, cy)
        poll_until(lambda: self.x.capture(px + self.dev(5), cy, 1, 1).pixel(0, 0) != 0xF2F2F2,
                   None, "the highlight under the pointer")
        m = self.output_after(lambda: self.x.click_at(cx, cy), r"^menu (-?\d+)$")
        self.assertEqual(m.group(1), "1")
        self.x.wait_no_popup()

    def test_disabled_items_and_separators_cannot_be_chosen(self):
        app, win = self.start()
        popup = self.open_menu_by_mouse(self.dev(20), self.dev(20))
        for index in (0, 2):  # "Cut" (disabled) and the separator
            cx, cy = self.item_center(popup, index)
            self.x.click_at(cx, cy)
        self.assertTrue(self.x.popups(), "the menu stays open")
        m = self.output_after(lambda: self.x.key("Escape"), r"^menu (-?\d+)$")
        self.assertEqual(m.group(1), "-1")

    def test_keyboard_moves_over_enabled_items_and_escape_dismisses(self):
        app, win = self.start()
        cases = [(["Down", "Return"], "1"), (["Down", "Down", "Return"], "3"),
                 (["Up", "Return"], "3"), (["Down", "Escape"], "-1")]
        for keys, expected in cases:
            with self.subTest(keys=keys):
                start = len(app.lines())
                self.x.key("Menu")
                self.x.wait_popup()
                for k in keys:
                    self.x.key(k)
                m = app.wait_line(r"^menu (-?\d+)$", start=start)
                self.assertEqual(m.group(1), expected)
                self.x.wait_no_popup()

    def test_a_press_in_the_owner_outside_the_menu_dismisses_it_and_is_used_up(self):
        app, win = self.start()
        self.open_menu_by_mouse(self.dev(20), self.dev(20))
        start = len(app.lines())
        win.click(self.dev(480), self.dev(280))
        self.assertEqual(app.wait_line(r"^menu (-?\d+)$", start=start).group(1), "-1")
        # The press went to the menu, not to the window.
        self.x.type_text("z")
        app.wait_line("^text z$", start=start)
        self.assertFalse([l for l in app.lines()[start:] if l.startswith("down ")])
        self.assertTrue(win.has_focus())


class ErrorBoxTest(DemoCase):
    def test_error_box_is_shown_and_the_loop_goes_on_after_it(self):
        app, win = self.start()
        self.x.key("F2")
        box = self.x.wait_window("Error")
        bx, by, bw, bh = box.geometry()
        self.assertTrue(0 <= bx and bx + bw <= self.x.width and 0 <= by and by + bh <= self.x.height,
                        "the box lies on the screen")
        self.assertNotIn("box closed", app.lines())
        box.close()
        app.wait_line("^box closed$")
        self.x.type_text("q")
        app.wait_line("^text q$")

    def test_sigterm_during_the_box_ends_it_and_the_session_end_follows_it(self):
        app, win = self.start()
        self.x.key("F2")
        self.x.wait_window("Error")
        started = time.monotonic()
        app.signal(signal.SIGTERM)
        app.wait_line("^box closed$", timeout=2)
        self.x.wait_no_window("Error", timeout=2)
        app.wait_line("^session end$", timeout=2)
        self.assertEqual(app.wait_exit(timeout=2), 0)
        self.assertLess(time.monotonic() - started, 2.0)


    def test_sigterm_during_the_box_ends_the_boxs_process_alone(self):
        # The program has a child of its own (F3 starts it, then shows the box): the signal ends
        # the box and the program, and that child lives on.
        app, win = self.start()
        self.x.key("F3")
        helper = int(app.wait_line(r"^helper (-?\d+)$").group(1))
        self.assertGreater(helper, 0)
        try:
            self.x.wait_window("Error")
            app.signal(signal.SIGTERM)
            app.wait_line("^box closed$", timeout=2)
            self.x.wait_no_window("Error", timeout=2)
            app.wait_line("^session end$", timeout=2)
            self.assertEqual(app.wait_exit(timeout=2), 0)
            self.assertTrue(process_runs(helper), "the program's other child was ended too")
        finally:
            try:
                os.kill(helper, signal.SIGKILL)
            except ProcessLookupError:
                pass


def process_runs(pid):
    """Whether process pid exists and has not ended (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


class FileWatchTest(DemoCase):
    """The platform's file watch, inside the backend's wait: a save of the watched file written
    in place or renamed over it is reported, a save of another file in its folder is not, one
    watch at a time, and nothing after the watch ended."""

    def test_saves_of_the_watched_file_are_reported_from_the_wait(self):
        folder = tempfile.mkdtemp(prefix="tvx-watch-")
        self.addCleanup(shutil.rmtree, folder, True)
        watched = os.path.join(folder, "Form1.txt")
        with open(watched, "w") as f:
            f.write("first\n")
        app, win = self.start(env={"TVX_DEMO_WATCH": watched})
        app.wait_line("^watching$")
        self.assertIn("second watch: A file watch is already active", app.lines())

        def changes():
            return app.lines().count("file changed")

        def save(path, text, renamed):
            if renamed:
                with open(path + ".new", "w") as f:
                    f.write(text)
                os.replace(path + ".new", path)
            else:
                with open(path, "w") as f:
                    f.write(text)

        for n, renamed in enumerate([False, True, False], start=1):
            save(watched, "save %d\n" % n, renamed)
            poll_until(lambda: changes() >= n, 5, "save %d reported" % n)
        # Another file of the folder, saved either way, is not reported.
        save(os.path.join(folder, "Other.txt"), "other\n", False)
        save(os.path.join(folder, "Other.txt"), "other again\n", True)
        time.sleep(0.5)
        self.assertEqual(changes(), 3)
        # Ended, the watch reports nothing more; the loop goes on.
        start = len(app.lines())
        self.x.key("F5")
        app.wait_line("^watch ended$", start=start)
        save(watched, "after the end\n", False)
        time.sleep(0.5)
        self.assertEqual(changes(), 3)
        self.assertTrue(app.running())
        win.close()
        self.assertEqual(app.wait_exit(), 0)


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_one_line_on_stderr_and_exit_code_1(self):
        import subprocess
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
            env.pop(name, None)
        for display in (None, ":4999"):
            with self.subTest(display=display):
                if display:
                    env["DISPLAY"] = display
                r = subprocess.run([DEMO], env=env, capture_output=True, timeout=30)
                self.assertEqual(r.returncode, 1)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("Cannot open a display"), lines[0])
                self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.exists(sys.argv[1]):
        sys.exit("usage: test_sdl_backend.py <path of tvx_backend_demo> [unittest options]")
    DEMO = os.path.abspath(sys.argv.pop(1))
    unittest.main()
