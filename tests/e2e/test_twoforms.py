"""End-to-end test of the example program TwoForms: two forms defined as text, the second stored
visible with a fixed (Single) border. Run under a private Xvfb without a window manager, and
once under openbox to see the border kept by a real window manager.

    /usr/bin/python3 tests/e2e/test_twoforms.py build/linux/bin/TwoForms
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XServer, XWindow, poll_until  # noqa: E402

PROGRAM = None
SENTINEL = "\u2205sentinel"


class TwoFormsTest(unittest.TestCase):
    def start(self, x):
        app = x.launch([PROGRAM])
        main = x.wait_window("TwoForms")
        second = x.wait_window("Second")
        return app, main, second

    def test_both_forms_are_mapped_with_their_client_sizes(self):
        with XServer(dpi=96) as x:
            app, main, second = self.start(x)
            for win, size in ((main, (400, 250)), (second, (300, 200))):
                with self.subTest(title=win.title()):
                    self.assertTrue(win.is_viewable())
                    win.wait_geometry(lambda g, size=size: g[2:] == size)
            main.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_tab_and_typing_reach_the_second_forms_field(self):
        with XServer(dpi=96) as x:
            app, main, second = self.start(x)
            second.focus()
            poll_until(second.has_focus, what="the second form to have the focus")
            x.key("Tab")
            x.type_text("hello")
            # Read the field back the way a person would: select all, copy.
            x.set_clipboard(SENTINEL)
            poll_until(lambda: x.get_clipboard() == SENTINEL, what="the sentinel on the clipboard")
            x.key("ctrl+a")
            x.key("ctrl+c")
            poll_until(lambda: x.get_clipboard() == "hello", what="the second form's text copied")
            main.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_the_second_forms_handlers_show_the_text_and_close_the_form(self):
        # Bound by name in Form2.txt: Edit2's OnChange shows its text in Label1 (at 160, 70,
        # 120 x 24), Rectangle1's OnClick (at 20, 70, 120 x 80) closes the form.
        def label_ink(win):
            img = win.capture(160, 70, 120, 24)
            n = 0
            for yy in range(img.height):
                for xx in range(img.width):
                    p = img.pixel(xx, yy)
                    if ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x80:
                        n += 1
            return n

        with XServer(dpi=96) as x:
            app, main, second = self.start(x)
            second.focus()
            poll_until(second.has_focus, what="the second form to have the focus")
            # The label's ink without text is taken from the painted form: a window mapped but
            # not yet painted reads as all dark.
            poll_until(lambda: label_ink(second) < 120 * 24, timeout=5,
                       what="the second form's first frame")
            blank = label_ink(second)
            x.key("Tab")
            x.type_text("hello")
            poll_until(lambda: label_ink(second) > blank + 20, timeout=5,
                       what="the typed text in the label")
            shown = label_ink(second)
            x.key("BackSpace")
            poll_until(lambda: 0 < label_ink(second) - blank < shown - blank, timeout=5,
                       what="the label to follow the field's change")
            second.click(80, 110)
            poll_until(lambda: not second.is_viewable(), what="the press to close the form")
            self.assertTrue(app.running())
            self.assertTrue(main.is_viewable())
            main.close()
            self.assertEqual(app.wait_exit(), 0)

    def test_closing_the_second_form_hides_it_and_closing_the_main_form_ends_with_0(self):
        with XServer(dpi=96) as x:
            app, main, second = self.start(x)
            second.close()
            poll_until(lambda: not second.is_viewable(), what="the second form to be hidden")
            self.assertTrue(app.running())
            self.assertTrue(main.is_viewable())
            main.close()
            self.assertEqual(app.wait_exit(), 0)


class UnderOpenboxTest(unittest.TestCase):
    """The forms' frames as a window manager keeps them: the main form's Sizeable border may be
    resized, the second form's Single border may not."""

    # Neither openbox nor the program may start a D-Bus session of its own.
    NO_DBUS = {"DBUS_SESSION_BUS_ADDRESS": "disabled:"}

    def start_openbox(self, x):
        env = x.env()
        env.update(self.NO_DBUS)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
        x._helpers.append(wm)
        check = x.d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        poll_until(lambda: x.root.get_full_property(check, 0) is not None,
                   what="openbox to manage the screen")

    def client(self, x, title):
        """The program's window with this title, wherever the window manager put it (inside
        its frame)."""
        def find(window):
            for child in window.query_tree().children:
                if x._title(child) == title:
                    return child
                found = find(child)
                if found is not None:
                    return found
            return None
        return XWindow(x, poll_until(lambda: find(x.root), what="a window titled %r" % title))

    def allowed_actions(self, x, win):
        prop = win.xwin.get_full_property(x.d.intern_atom("_NET_WM_ALLOWED_ACTIONS"), 0)
        if prop is None:
            return None
        return {x.d.get_atom_name(a) for a in prop.value}

    def test_the_single_border_is_not_resizable_and_the_sizeable_one_is(self):
        with XServer(dpi=96) as x:
            self.start_openbox(x)
            app = x.launch([PROGRAM], env=self.NO_DBUS)
            main = self.client(x, "TwoForms")
            second = self.client(x, "Second")
            for win, resizable in ((main, True), (second, False)):
                with self.subTest(title=win.title()):
                    actions = poll_until(lambda win=win: self.allowed_actions(x, win),
                                         what="the window manager's allowed actions")
                    self.assertEqual("_NET_WM_ACTION_RESIZE" in actions, resizable, actions)
            # A resize asked of the window manager changes the main form only.
            for win in (main, second):
                win.xwin.configure(width=500, height=400)
            x.d.sync()
            main.wait_geometry(lambda g: g[2:] == (500, 400))
            time.sleep(0.5)  # were the second form resizable, it would have been resized by now
            self.assertEqual(second.geometry()[2:], (300, 200))
            main.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
