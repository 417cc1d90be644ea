"""Keystroke to presented frame with the screen reader Orca connected, beside the same with
nobody listening, in one run (one private Xvfb and D-Bus session, the program started anew for
each):

  nobody listening  the accessibility bus runs with accessibility switched off: the program
                    loads its module but serves nothing, and no key listener is registered
                    (the key path costs a null check)
  bridge, no screen reader
                    accessibility switched on and the program's bridge connected, but no
                    screen reader running: the bridge's key listener asks the registry,
                    which has nobody to ask
  Orca connected    accessibility switched on and Orca running (speaking into its debug file,
                    with no speech server): each key goes to Orca through the bridge and the
                    registry before the program handles it, and Orca echoes each character

Keys and frames are measured as bench/startup/desktop_bench.py does (five 'm', five BackSpace,
repeated; the first frame whose caret stands at its new place), each key sent 80 ms after the
previous key's frame: a very fast typist's pace (150 words a minute is 12.5 keys a second).
With Orca connected the same keys are also sent in a burst, 20 ms after each frame, faster than
anyone types: Orca is then often still speaking the previous key when the next one reaches it,
and that key waits for it. The goal (p99 within one frame) is for the typist's pace.

    /usr/bin/python3 bench/startup/orca_keys.py --build build/linux [--keys 200] [--json out]
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop_bench import DamageWatch, Program, bench_keys, percentile, table  # noqa: E402
from harness import AccessibilityBus, XServer, in_private_session  # noqa: E402
from test_orca import Orca  # noqa: E402

FRAME_MS = 16.7


# Seconds from one key's frame to the next key: a very fast typist's pace, and a burst.
TYPIST_PAUSE = 0.08
BURST_PAUSE = 0.02


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    ap.add_argument("--keys", type=int, default=200)
    ap.add_argument("--json")
    args = ap.parse_args()
    in_private_session(sys.argv)
    sys.stdout.reconfigure(line_buffering=True)
    program = Program("tolvanex", [os.path.join(args.build, "bin", "Tolvanex")])
    if not os.access(program.argv[0], os.X_OK):
        sys.exit("orca_keys: %s is missing; build it first" % program.argv[0])
    home = tempfile.mkdtemp(prefix="tvx-orca-bench-")
    lat = {}
    try:
        with XServer(width=1920, height=1200) as server, \
                AccessibilityBus(server, enabled=False) as bus:
            watch = DamageWatch(server)
            print("keystroke to frame (%d keys), nobody listening:" % args.keys)
            lat["nobody listening"] = bench_keys(server, watch, program, args.keys, print,
                                                 TYPIST_PAUSE)
            bus.set_enabled(True)
            print("keystroke to frame (%d keys), accessibility on, no screen reader:"
                  % args.keys)
            lat["bridge, no screen reader"] = bench_keys(server, watch, program, args.keys,
                                                         print, TYPIST_PAUSE)
            orca = Orca(server, home, os.path.join(home, "orca.log"))
            try:
                _, started = orca.wait_said(
                    0, lambda said: any("Screen reader on" in s for s in said), 30)
                if not started:
                    sys.exit("orca_keys: Orca did not start")
                print("keystroke to frame (%d keys), Orca connected:" % args.keys)
                before = len(orca.said())
                lat["Orca connected"] = bench_keys(server, watch, program, args.keys, print,
                                                   TYPIST_PAUSE)
                spoken = len(orca.said()) - before
                print("keystroke to frame (%d keys), Orca connected, keys in a burst:"
                      % args.keys)
                lat["Orca connected, burst"] = bench_keys(server, watch, program, args.keys,
                                                          print, BURST_PAUSE)
            finally:
                orca.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    rows = []
    for name, v in lat.items():
        p99 = percentile(v, 99)
        rows.append([name, len(v), "%.2f" % statistics.median(v), "%.2f" % p99,
                     "%.2f" % max(v),
                     "yes" if p99 < FRAME_MS else "no" if "burst" not in name else "-"])
    table("Keystroke to presented frame (ms); Orca spoke %d phrases meanwhile" % spoken,
          ["", "keys", "median", "p99", "max", "p99 < 16.7 ms"], rows)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"keys_ms": lat, "orca_phrases": spoken}, f, indent=1)


if __name__ == "__main__":
    main()
