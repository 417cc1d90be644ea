"""Start to first frame of the 64-bit twin (build/win64/bin/Tolvanex.exe) under wine64, beside
the minimal Win32 + Direct2D program the project builds (bench/windows/D2DFloor.cpp:
tvx-d2d-floor.exe) and the same program painting with GDI alone (its argument "gdi"), in one
private Xvfb and one Wine prefix, the programs taking turns run by run.

A first frame is the first damage report after which the pixel at the field's rectangle
(client 237, 132) is its grey, 0xE0E0E0; the client area's place on the screen is learnt from a
warm-up run of each program (Wine without a window manager maps a window where Windows puts it,
the same every run). What Wine adds by itself is the GDI floor's time; what Direct2D adds is the
Direct2D floor's beyond it.

    /usr/bin/python3 bench/startup/wine_start.py [--bin build/win64/bin] [--runs 10]
        [--json out.json] [--compare DIR]

--first-key also measures, for Tolvanex.exe (and the compared one), a Tab and an 'm' typed at
the window as soon as its first frame is seen: the time from the keys to the frame with the 'm'
in the field (dark pixels where its first character stands, client 169..178 x 126..141), and
from the launch to that frame. What start-up left for the first keys to pay shows there.

--compare DIR adds the Tolvanex.exe of another build folder (an earlier commit's, say) as one
more program taking its turn in every run, so that a before and an after are measured in the
same session, on the same prefix and load.
"""

import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))

from desktop_bench import DamageWatch, table  # noqa: E402
from harness import HarnessError, XServer  # noqa: E402
from run_wine_tests import START_TIMEOUT, Wine  # noqa: E402

GREY = 0xE0E0E0
PROBE = (237, 132)
# Where the field's first character stands (client coordinates, left, top, width, height).
FIRST_CHAR = (169, 126, 10, 16)

PROGRAMS = [("tolvanex", "Tolvanex.exe", [], "Form1"),
            ("d2d floor", "tvx-d2d-floor.exe", [], "Direct2D floor"),
            ("gdi floor", "tvx-d2d-floor.exe", ["gdi"], "GDI floor")]


def has_text(x, probe):
    """Whether the field shows a character at its start: a dark pixel there."""
    px, py = probe
    img = x.capture(px - PROBE[0] + FIRST_CHAR[0], py - PROBE[1] + FIRST_CHAR[1], FIRST_CHAR[2],
                    FIRST_CHAR[3])
    return any(sum((img.pixel(i, j) >> k) & 0xFF for k in (0, 8, 16)) < 3 * 0x80
               for j in range(img.height) for i in range(img.width))


def run_once(x, wine, watch, exe, args, title, probe, first_key=None):
    """Seconds from the launch to the first frame; and the client origin when `probe` is None
    (the warm-up). With `first_key` (a list), Tab and 'm' are typed at the first frame and
    (seconds from the keys to the frame with the 'm', seconds from the launch to it) appended."""
    watch.drain()
    t0 = time.monotonic()
    app = wine.launch(exe, *args)
    try:
        if probe is None:
            info = wine.window(title, START_TIMEOUT)
            if info is None:
                raise HarnessError("%s: no window %r" % (exe, title))
            cx, cy = info["client"][0], info["client"][1]
            probe = (cx + PROBE[0], cy + PROBE[1])
        px, py = probe
        _, t = watch.wait(lambda: x.capture(px, py, 1, 1).pixel(0, 0) == GREY, START_TIMEOUT,
                          "%s's first frame" % exe)
        if first_key is not None:
            x.wait_window(title, 5).focus()
            t1 = time.monotonic()
            x.key("Tab")
            x.type_text("m")
            _, t2 = watch.wait(lambda: has_text(x, probe), 10, "%s's first key" % exe)
            first_key.append((t2 - t1, t2 - t0))
        return t - t0, probe
    finally:
        app.kill()
        px, py = probe
        watch.wait(lambda: x.capture(px, py, 1, 1).pixel(0, 0) != GREY or not x.windows(), 30,
                   "%s's window to go" % exe)
        wine.x.wait_no_window(title, 30)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "win64", "bin"))
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--json")
    ap.add_argument("--compare", metavar="DIR")
    ap.add_argument("--first-key", action="store_true")
    args = ap.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    programs = list(PROGRAMS)
    if args.compare:
        other = os.path.join(os.path.abspath(args.compare), "Tolvanex.exe")
        if not os.path.exists(other):
            sys.exit("wine_start: %s is missing" % other)
        programs.insert(1, ("compared", other, [], "Form1"))
    for _, exe, _, _ in programs:
        if not os.path.exists(os.path.join(args.bin, exe)):
            sys.exit("wine_start: %s is missing; build the win64 preset first" % exe)
    starts = {name: [] for name, _, _, _ in programs}
    keyed = [name for name, exe, _, _ in programs if exe.endswith("Tolvanex.exe")]
    keys = {name: [] for name in keyed}
    with XServer(width=1920, height=1200) as x:
        wine = Wine(x, args.bin, "win64")
        try:
            wine.set_version("win10")
            watch = DamageWatch(x)
            probes = {}
            for name, exe, pargs, title in programs:  # warm-up: file cache, client origin
                _, probes[name] = run_once(x, wine, watch, exe, pargs, title, None)
            for run in range(1, args.runs + 1):
                for name, exe, pargs, title in programs:
                    s, _ = run_once(x, wine, watch, exe, pargs, title, probes[name])
                    starts[name].append(s * 1000)
                    print("  run %2d %-10s first frame %7.1f ms" % (run, name, s * 1000))
                if args.first_key:
                    for name, exe, pargs, title in programs:
                        if name in keys:
                            run_once(x, wine, watch, exe, pargs, title, probes[name], keys[name])
                            k, total = keys[name][-1]
                            print("  run %2d %-10s first key %7.1f ms, %7.1f ms after the "
                                  "launch" % (run, name, k * 1000, total * 1000))
        finally:
            wine.close()
    med = {k: statistics.median(v) for k, v in starts.items()}
    rows = [[name, "%.1f" % med[name], "%.1f" % min(starts[name]), "%.1f" % max(starts[name]),
             "%.2f x" % (med[name] / med["d2d floor"]), "%.2f x" % (med[name] / med["gdi floor"])]
            for name, _, _, _ in programs]
    table("Under wine64: start to first frame (ms, %d runs each, interleaved)" % args.runs,
          ["program", "median", "min", "max", "/ d2d floor", "/ gdi floor"], rows)
    if args.first_key:
        table("Under wine64: Tab and 'm' typed at the first frame (ms, %d runs each)" % args.runs,
              ["program", "keys to the 'm' (median)", "max", "launch to the 'm' (median)"],
              [[name, "%.1f" % (statistics.median(k for k, _ in keys[name]) * 1000),
                "%.1f" % (max(k for k, _ in keys[name]) * 1000),
                "%.1f" % (statistics.median(t for _, t in keys[name]) * 1000)]
               for name in keyed])
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"start_ms": starts,
                       "first_key_ms": {n: [[k * 1000, t * 1000] for k, t in v]
                                        for n, v in keys.items()}}, f, indent=1)


if __name__ == "__main__":
    main()
