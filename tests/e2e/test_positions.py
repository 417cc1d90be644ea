"""End-to-end test of the Position table on a private Xvfb without a window manager: the program
tvx_position shows one probe form for each Position value; each window's outer top-left corner
and size are compared with the table in positions.py.

    /usr/bin/python3 tests/e2e/test_positions.py build/linux/bin/tvx_position
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import HarnessError, XServer  # noqa: E402
from positions import POSITIONS, expected_rows  # noqa: E402

PROGRAM = None


class PositionTest(unittest.TestCase):
    def test_each_position_places_its_probe_as_the_table_says(self):
        with XServer(width=1920, height=1200, dpi=96) as x:
            app = x.launch([PROGRAM])
            main = x.wait_window("Main").wait_geometry(lambda g: g[2:] == (400, 250))
            owner = x.wait_window("Owner").wait_geometry(lambda g: g[2:] == (300, 200))
            probes = {"Probe " + p: x.wait_window("Probe " + p) for p in POSITIONS}
            # Without a window manager the client area is the whole window: no frame.
            rows = expected_rows("xvfb", (x.width, x.height), main, owner, (320, 180))
            for caption, corner, size in rows:
                with self.subTest(caption):
                    try:
                        probes[caption].wait_geometry(lambda g, c=corner, s=size: g == c + s,
                                                      timeout=5)
                    except HarnessError:
                        pass
                    self.assertEqual(probes[caption].geometry(), corner + size)
            x.wait_window("Main").close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
