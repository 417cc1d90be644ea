"""End-to-end: typing in a long text costs what typing in a short one costs. A text of N and of
4 N characters is pasted into the field, the same 20 keys are typed after it, and the processor
time the program's window thread spent on them is read from /proc (schedstat, nanoseconds); of
five rounds the best of each counts. The caret is steady (no blinking), so the program does
nothing between the keys.

    /usr/bin/python3 tests/e2e/test_long_text.py build/linux/bin/Tolvanex
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XServer, poll_until  # noqa: E402

PROGRAM = None
N = 250_000
ROUNDS = 5  # best of five: a key costs about 0.4 ms, so one disturbed round is a large share
KEYS = list("abcdefghijklmnop") + ["BackSpace", "BackSpace", "Left", "Left"]
TYPED = "abcdefghijklmn"  # what the keys leave after the text
PASTE_LIMIT_S = 0.2  # a paste of a million characters


def cpu_ns(pid):
    """Processor time of the process's first thread so far, in nanoseconds."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        return int(f.read().split()[0])


def settle(pid, quiet=0.5, timeout=60):
    """Waits until the thread has used no processor time for `quiet` seconds; returns its total
    then."""
    end = time.monotonic() + timeout
    last = cpu_ns(pid)
    since = time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.05)
        now = cpu_ns(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
    raise AssertionError("the program kept working for %d s" % timeout)


def text_of(length):
    """Words and spaces, `length` characters."""
    words = "lorem ipsum dolor sit amet consectetur adipiscing elit "
    return (words * (length // len(words) + 1))[:length]


class LongTextTest(unittest.TestCase):
    def test_a_key_costs_the_same_in_a_text_four_times_as_long(self):
        with XServer(dpi=96) as x:
            x.start_settings_manager({"Net/CursorBlink": 0})
            app = x.launch([PROGRAM])
            win = x.wait_window("Form1")
            win.wait_pixel(160 + 77, 112 + 20, 0xE0E0E0)
            x.key("Tab")
            keys = {N: [], 4 * N: []}
            pastes = []
            for _ in range(ROUNDS):
                for n in (N, 4 * N):
                    text = text_of(n)
                    x.set_clipboard(text)
                    poll_until(lambda: x.clipboard_owner("clipboard"), what="the clipboard")
                    start = settle(app.pid)
                    x.key("ctrl+a")  # the paste replaces whatever the last round left
                    x.key("ctrl+v")
                    pasted = settle(app.pid)
                    if n == 4 * N:
                        pastes.append((pasted - start) / 1e9)
                    for k in KEYS:
                        if len(k) == 1:
                            x.type_text(k)
                        else:
                            x.key(k)
                    keys[n].append((settle(app.pid) - pasted) / 1e9)
            # Every key arrived: the field holds the text and what they typed.
            x.set_clipboard("sentinel")
            poll_until(lambda: x.get_clipboard() == "sentinel", what="the clipboard")
            x.key("ctrl+a")
            x.key("ctrl+c")
            expected = text_of(4 * N) + TYPED
            poll_until(lambda: x.get_clipboard(timeout=30) == expected, what="the field's text")
            short, long_ = min(keys[N]), min(keys[4 * N])
            print("20 keys after %d characters: %.1f ms; after %d: %.1f ms (%.2f x); "
                  "paste of %d: %.1f ms (best of %d)"
                  % (N, short * 1e3, 4 * N, long_ * 1e3, long_ / short, 4 * N,
                     min(pastes) * 1e3, ROUNDS))
            self.assertLessEqual(long_, 1.5 * short)
            self.assertLessEqual(min(pastes), PASTE_LIMIT_S)
            win.close()
            self.assertEqual(app.wait_exit(), 0)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
