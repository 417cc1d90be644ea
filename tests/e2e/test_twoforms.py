"""End-to-end test of the example program TwoForms: two forms defined as text, the second stored
visible. Run under a private Xvfb without a window manager.

    /usr/bin/python3 tests/e2e/test_twoforms.py build/linux/bin/TwoForms
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XServer, poll_until  # noqa: E402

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

    def test_closing_the_second_form_hides_it_and_closing_the_main_form_ends_with_0(self):
        with XServer(dpi=96) as x:
            app, main, second = self.start(x)
            second.close()
            poll_until(lambda: not second.is_viewable(), what="the second form to be hidden")
            self.assertTrue(app.running())
            self.assertTrue(main.is_viewable())
            main.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
