"""Keystroke to presented frame of Tolvanex beside the one-line entries of the toolkits a user
would otherwise run, in one private Xvfb, the same keys into each:

  tolvanex  build/linux/bin/Tolvanex (the field focused with Tab)
  gtk3      `zenity --entry` (GTK 3)
  qt5       tvx-qt-entry (bench/toolkits/QtEntry.cpp: a QLineEdit in its own window)
  tk        `wish` with one entry (Tk 8.6)

Every program's caret is kept from blinking (Tolvanex and GTK through the desktop's settings
manager, xsettingsd with Net/CursorBlink 0; Qt by its flash time 0; Tk by -insertofftime 0), so
that each change on the screen after a key is that key's.

How a key's frame is found, the same for every program: after a warm-up, one cycle of the keys
is typed slowly and the window's pixels are read once each key has settled; the band of the
window that the text and caret change is found from them, and each key's settled pixels in that
band are learnt. Then the measured keys: five 'm', five BackSpace, repeated (the text stays
between one and six characters). A key's latency runs from just before its XTest request to the
first damage report after which the band holds that key's settled pixels: the whole frame the
key makes, not a part of it. The programs take turns in rounds (each started anew per round), so
that a stretch of load on the machine falls on all of them alike.

With --orca the run is made in a private D-Bus session with the accessibility bus switched on
and the screen reader Orca running (speaking into its debug file, as bench/startup/orca_keys.py
has it): each key then goes to Orca before the program handles it, in every toolkit that speaks
AT-SPI (GTK, Qt, Tolvanex; Tk has no accessibility bridge, so its keys do not wait for Orca).

With --ibus the run is made in a private D-Bus session with ibus-daemon running, its engine the
plain US layout (xkb:us::eng, which composes nothing and gives every key back): each key then
makes the round trip to ibus and back before the program handles it, in every program that
talks to ibus (GTK through its ibus module, Tolvanex through its own client; Qt and Tk here do
not). --program PATH measures another build of Tolvanex in its place.

    /usr/bin/python3 bench/startup/toolkit_keys.py --build build/linux [--keys 200]
        [--rounds 4] [--pause 0.05] [--orca | --ibus] [--program PATH] [--json out.json]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop_bench import DamageWatch, percentile, table  # noqa: E402
from harness import AccessibilityBus, HarnessError, XServer, in_private_session  # noqa: E402

TK_SCRIPT = """wm title . "Tk entry"
entry .e -insertofftime 0 -width 30
pack .e
focus -force .e
"""

FRAME_MS = 16.7
# The keys of one cycle: True types 'm', False is BackSpace.
CYCLE = [True] * 5 + [False] * 5


class Entry:
    def __init__(self, name, argv, title, tab=False, env=None):
        self.name = name
        self.argv = argv
        self.title = title
        self.tab = tab  # the field takes the focus with Tab
        self.env = env


def send(server, typing):
    if typing:
        server.type_text("m")
    else:
        server.key("BackSpace")


def settle(seconds=0.3):
    time.sleep(seconds)


def band_of(a, b):
    """The smallest rectangle (x, y, w, h) holding every pixel that differs between the two
    images of the same window, widened by 2 pixels; None when they are equal."""
    xs, ys = [], []
    for y in range(a.height):
        for x in range(a.width):
            if a.pixel(x, y) != b.pixel(x, y):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    x0, y0 = max(0, min(xs) - 2), max(0, min(ys) - 2)
    x1, y1 = min(a.width, max(xs) + 3), min(a.height, max(ys) + 3)
    return x0, y0, x1 - x0, y1 - y0


def raw(img):
    return bytes(img._data)


def measure(server, watch, entry, count, pause, log):
    """Latencies (ms) of `count` keys into a fresh instance of the program."""
    app = server.launch(entry.argv, env=entry.env)
    try:
        win = server.wait_window(entry.title, 30)
        win.focus()
        settle(0.5)
        if entry.tab:
            server.key("Tab")
        # Warm-up, not counted: the first glyphs load the font; one character stays.
        server.type_text("mmmmmm")
        server.key("BackSpace", 5)
        settle(0.5)
        # The learning cycle: the window before, and each key's settled pixels.
        start = win.capture()
        settled = []
        longest = None
        for j, typing in enumerate(CYCLE):
            send(server, typing)
            settle()
            settled.append(win.capture())
            if j == 4:
                longest = settled[-1]
        band = band_of(start, longest)
        if band is None:
            raise HarnessError("%s: typing changed nothing on the screen" % entry.name)
        bx, by, bw, bh = band
        wx, wy, _, _ = win.geometry()

        def grab():
            return raw(server.capture(wx + bx, wy + by, bw, bh))

        expect = [raw(server_cut(img, band)) for img in settled]
        if raw(server_cut(settled[-1], band)) != raw(server_cut(start, band)):
            raise HarnessError("%s: the same text does not look the same twice" % entry.name)
        lat = []
        for i in range(count):
            j = i % len(CYCLE)
            watch.drain()
            t0 = time.monotonic()
            send(server, CYCLE[j])
            _, t1 = watch.wait(lambda: grab() == expect[j], 2,
                               "%s's frame of key %d" % (entry.name, i))
            lat.append((t1 - t0) * 1000)
            time.sleep(pause)
        log("  %-9s %3d keys: median %.2f ms, p99 %.2f ms, max %.2f ms (band %dx%d)" %
            (entry.name, len(lat), statistics.median(lat), percentile(lat, 99), max(lat), bw, bh))
        return lat
    finally:
        app.kill()
        server.wait_no_window(entry.title, 10)
        watch.drain()


def server_cut(img, band):
    """The band's pixels of a window image, as an image of its own."""
    from harness import Image
    bx, by, bw, bh = band
    rows = bytearray()
    for y in range(by, by + bh):
        i = y * img._stride + bx * 4
        rows += img._data[i:i + bw * 4]
    return Image(bw, bh, bytes(rows), bw * 4)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    ap.add_argument("--keys", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--pause", type=float, default=0.05,
                    help="seconds after each key's frame before the next key")
    ap.add_argument("--orca", action="store_true",
                    help="with the screen reader Orca connected (a private D-Bus session)")
    ap.add_argument("--ibus", action="store_true",
                    help="with ibus-daemon running (a private D-Bus session)")
    ap.add_argument("--program", help="the Tolvanex to measure (default: the build's)")
    ap.add_argument("--json")
    args = ap.parse_args()
    if args.orca and args.ibus:
        sys.exit("toolkit_keys: --orca or --ibus, not both")
    if args.orca or args.ibus:
        in_private_session(sys.argv)
    sys.stdout.reconfigure(line_buffering=True)
    bindir = os.path.join(args.build, "bin")
    home = tempfile.mkdtemp(prefix="tvx-toolkit-keys-")
    tk_script = os.path.join(home, "entry.tcl")
    with open(tk_script, "w") as f:
        f.write(TK_SCRIPT)
    ime_env = None
    if args.ibus:
        import test_ime
        ime_env = test_ime.session_env(home, "bench")
    program = os.path.abspath(args.program) if args.program else os.path.join(bindir, "Tolvanex")
    entries = [Entry("tolvanex", [program], "Form1", tab=True, env=ime_env)]
    missing = []
    if shutil.which("zenity"):
        entries.append(Entry("gtk3", ["zenity", "--entry", "--title", "GTK entry"], "GTK entry",
                             env=ime_env))
    else:
        missing.append("gtk3 (zenity)")
    qt = os.path.join(bindir, "tvx-qt-entry")
    if os.access(qt, os.X_OK):
        # Qt's bridge follows the session's accessibility switch; said outright all the same.
        entries.append(Entry("qt5", [qt], "Qt entry",
                             env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"} if args.orca else None))
    else:
        missing.append("qt5 (tvx-qt-entry is not built: Qt 5's development files are missing)")
    if shutil.which("wish"):
        entries.append(Entry("tk", ["wish", tk_script], "Tk entry"))
    else:
        missing.append("tk (wish)")
    for m in missing:
        print("toolkit_keys: left out: %s" % m)
    per_round = max(1, args.keys // args.rounds)
    lat = {e.name: [] for e in entries}
    spoken = None
    orca = None
    ime = None
    try:
        with XServer(width=1920, height=1200, dpi=96) as server:
            server.start_settings_manager({"Net/CursorBlink": 0})
            if args.orca:
                from test_orca import Orca
                bus = AccessibilityBus(server, enabled=True)
                server._helpers.append(bus.proc)  # ended with the server
                orca = Orca(server, home, os.path.join(home, "orca.log"))
                _, started = orca.wait_said(
                    0, lambda said: any("Screen reader on" in s for s in said), 30)
                if not started:
                    sys.exit("toolkit_keys: Orca did not start")
                before = len(orca.said())
            if args.ibus:
                import test_ime
                try:
                    ime = test_ime.InputMethod(server, ime_env, os.path.join(home, "ibus.log"))
                    ime.use("xkb:us::eng")
                except (test_ime.BrokenEnvironment, HarnessError) as e:
                    sys.exit("toolkit_keys: ibus did not start: %s" % e)
            watch = DamageWatch(server)
            for r in range(args.rounds):
                print("round %d of %d (%d keys each):" % (r + 1, args.rounds, per_round))
                order = entries[r % len(entries):] + entries[:r % len(entries)]
                for e in order:
                    lat[e.name] += measure(server, watch, e, per_round, args.pause, print)
            if orca:
                spoken = len(orca.said()) - before
    finally:
        if orca:
            orca.close()
        if ime:
            ime.close()
        shutil.rmtree(home, ignore_errors=True)
    rows = []
    base = lat["tolvanex"]
    for e in entries:
        v = lat[e.name]
        rows.append([e.name, len(v), "%.2f" % statistics.median(v), "%.2f" % percentile(v, 99),
                     "%.2f" % max(v),
                     "%.2f x" % (statistics.median(v) / statistics.median(base)),
                     "%.2f x" % (percentile(v, 99) / percentile(base, 99))])
    table("Keystroke to presented frame beside the toolkits%s (ms; the same %d keys into each,"
          " %d rounds, %.0f ms between a frame and the next key)"
          % (" with Orca connected (it spoke %d phrases)" % spoken if args.orca
             else " with ibus running (engine xkb:us::eng)" if args.ibus else "",
             per_round * args.rounds, args.rounds, args.pause * 1000),
          ["program", "keys", "median", "p99", "max", "median / tolvanex", "p99 / tolvanex"],
          rows)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"keys_ms": lat, "pause_s": args.pause, "orca": args.orca, "ibus": args.ibus,
                       "orca_phrases": spoken}, f, indent=1)


if __name__ == "__main__":
    main()
