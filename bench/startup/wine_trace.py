"""Where the start of the 64-bit twin goes under wine64, beside the Direct2D floor: each program
is started with Wine's loader trace (WINEDEBUG=+timestamp,+loaddll) and its first frame taken as
bench/startup/wine_start.py takes it (the grey at the field's rectangle). Printed for each: the
DLLs loaded before that frame, each with the time from the program's own start (the load of its
executable) at which it was loaded, the median of the runs; then the DLLs only one of the two
loads before its first frame.

Wine's timestamps are seconds of the system's monotonic clock, the clock of Python's
time.monotonic() on Linux: the first frame seen here is placed on them directly.

    /usr/bin/python3 bench/startup/wine_trace.py [--bin build/win64/bin] [--runs 3]
"""

import argparse
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))

from desktop_bench import DamageWatch, table  # noqa: E402
from harness import XServer  # noqa: E402
from run_wine_tests import START_TIMEOUT, Wine  # noqa: E402
import wine_start  # noqa: E402

TRACE = "+timestamp,+loaddll"
LOADED = re.compile(r'^(\d+\.\d+):.*trace:loaddll:build_module Loaded L"([^"]+)"')


def traced_start(x, wine, watch, exe, args, title, probe):
    """(ms from the launch to the first frame, {dll: ms from the executable's load})."""
    watch.drain()
    t0 = time.monotonic()
    app = wine.launch(exe, *args, env={"WINEDEBUG": TRACE})
    try:
        px, py = probe
        _, t = watch.wait(lambda: x.capture(px, py, 1, 1).pixel(0, 0) == wine_start.GREY,
                          START_TIMEOUT, "%s's first frame" % exe)
        time.sleep(0.3)  # the trace's last lines
    finally:
        app.kill()
        watch.wait(lambda: x.capture(px, py, 1, 1).pixel(0, 0) != wine_start.GREY or
                   not x.windows(), 30, "%s's window to go" % exe)
        wine.x.wait_no_window(title, 30)
    start, dlls = None, {}
    for line in app.stderr_lines():
        m = LOADED.match(line)
        if not m:
            continue
        at, path = float(m.group(1)), m.group(2).replace("\\\\", "\\")
        if start is None:
            start = at  # the executable itself
            continue
        if at > t:
            break
        name = path.rsplit("\\", 1)[-1].lower()
        dlls.setdefault(name, (at - start) * 1000)
    return (t - t0) * 1000, dlls


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "win64", "bin"))
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    programs = [p for p in wine_start.PROGRAMS if p[0] != "gdi floor"]
    for _, exe, _, _ in programs:
        if not os.path.exists(os.path.join(args.bin, exe)):
            sys.exit("wine_trace: %s is missing; build the win64 preset first" % exe)
    frames = {name: [] for name, _, _, _ in programs}
    loads = {name: {} for name, _, _, _ in programs}
    with XServer(width=1920, height=1200) as x:
        wine = Wine(x, args.bin, "win64")
        try:
            wine.set_version("win10")
            watch = DamageWatch(x)
            probes = {}
            for name, exe, pargs, title in programs:  # warm-up: file cache, client origin
                _, probes[name] = wine_start.run_once(x, wine, watch, exe, pargs, title, None)
            for _ in range(args.runs):
                for name, exe, pargs, title in programs:
                    ms, dlls = traced_start(x, wine, watch, exe, pargs, title, probes[name])
                    frames[name].append(ms)
                    for dll, at in dlls.items():
                        loads[name].setdefault(dll, []).append(at)
        finally:
            wine.close()
    for name, _, _, _ in programs:
        # A DLL counts when most runs load it before the first frame.
        seen = {d: statistics.median(v) for d, v in loads[name].items()
                if len(v) * 2 > args.runs}
        rows = [[d, "%.0f" % at] for d, at in sorted(seen.items(), key=lambda kv: kv[1])]
        table("%s: first frame %.0f ms after the launch (median of %d, traced); DLLs loaded "
              "before it" % (name, statistics.median(frames[name]), args.runs),
              ["DLL", "ms after the executable"], rows)
        loads[name] = seen
    a, b = programs[0][0], programs[1][0]
    table("DLLs before the first frame in one program only", ["program", "DLLs"],
          [[a, ", ".join(sorted(set(loads[a]) - set(loads[b]))) or "-"],
           [b, ", ".join(sorted(set(loads[b]) - set(loads[a]))) or "-"]])


if __name__ == "__main__":
    main()
