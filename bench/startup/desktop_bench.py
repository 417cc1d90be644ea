"""Desktop benchmarks of Tolvanex under a private Xvfb (1920 x 1200), each beside a baseline
measured in the same run:

  start   exec to the first frame with the field's grey rectangle on screen (median of N runs)
  rss     resident memory 1 s after exec (and 1 s after the first frame)
  idle    voluntary context switches of every thread and processor time over 10 s with the
          field unfocused, then focused (after a Tab) over 5 s while the caret blinks and 5 s
          after the desktop's 10 s blink timeout
  keys    keystroke to presented frame: 200 keys typed through XTest, median and 99th
          percentile
  first   the first key: at the first frame the window is given the focus, and Tab and one
          'm' are typed at once; from the Tab to the frame with the caret after the 'm' (what
          start-up left for the first keys to pay: the fonts, in the no-font floor and in
          Tolvanex where its fonts are not ready yet)
  busy    a busy desktop: a window manager (openbox) and two xterms whose focus moves twice a
          second for 10 s while the programs sit unfocused beside them; wake-ups and processor
          time of each program's window thread

Programs: Tolvanex, tvx-baseline (bench/baseline: the minimal SDL2 + Cairo + Pango program that
opens the same window and paints the same rectangle, its text laid out before its first frame),
tvx-baseline-nofont (the same program touching no font before its first frame, which draws no
text, as Form1's does not: the floor of start-up; start and memory only) and `zenity --entry`
(start and memory only: it has no window of ours to probe for the rest).

How frames are seen: the bench subscribes to the X DAMAGE extension on the root window, which
reports every drawing that reaches the screen, windows of other clients included. It blocks on
the X connection (no sleeps, no busy polling) and reads the probed pixels with GetImage each
time damage arrives. The X server handles requests one at a time, so a GetImage sent after a
damage event sees the drawing that caused it. See docs/performance.md for the reasoning.

    /usr/bin/python3 bench/startup/desktop_bench.py --build build/linux [--runs 10]
        [--only start,rss,idle,keys,busy] [--json out.json] [--no-zenity] [--a11y-bus]

With --a11y-bus the whole run is made in a private D-Bus session with the desktop's
accessibility bus running and switched on (at-spi2-core, as a desktop with a screen reader has
it): Tolvanex then loads its accessibility module after the first frame and serves the bus.
"""

import argparse
import glob
import json
import os
import select
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import (AccessibilityBus, Desktop, HarnessError, XServer, caret_column,  # noqa: E402
                     in_private_session, thread_wake_ups)
from Xlib import X  # noqa: E402
from Xlib.ext import damage  # noqa: E402

# The window both programs open and the probe: the centre of the field's grey rectangle.
WINDOW_POS = (690, 390)
PROBE = (160 + 77, 112 + 20)
GREY = 0xE0E0E0
# The caret is looked for on this client row, across the field.
FIELD_X0, FIELD_X1 = 160, 160 + 154
CARET_ROW = 112 + 20


def percentile(values, p):
    """The p-th percentile (0..100) by linear interpolation between closest ranks."""
    s = sorted(values)
    if not s:
        return float("nan")
    k = (len(s) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


class DamageWatch:
    """Damage reports of the whole screen, read without sleeping."""

    def __init__(self, server):
        self.x = server
        self.d = server.d
        self.d.damage_query_version()
        self.damage = server.root.damage_create(damage.DamageReportRawRectangles)
        server.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()

    def next_event(self, deadline):
        """The next X event, or None when the deadline passes first."""
        while True:
            # pending_events() flushes the requests and reads what has arrived, never blocking.
            if self.d.pending_events():
                return self.d.next_event()
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            select.select([self.d.fileno()], [], [], remaining)

    def wait(self, check, timeout, what):
        """Calls check() at once and after every event until it returns something truthy;
        returns (value, time.monotonic() when it held)."""
        deadline = time.monotonic() + timeout
        value = check()
        while not value:
            ev = self.next_event(deadline)
            if ev is None:
                value = check()  # the last chance, then give up
                if not value:
                    raise HarnessError("timed out waiting for " + what)
                break
            value = check()
        return value, time.monotonic()


class Program:
    def __init__(self, name, argv, probe_window=True):
        self.name = name
        self.argv = argv
        # True: the window is ours (or the baseline's) and the grey probe applies.
        self.probe_window = probe_window


def root_pixel(server, x, y):
    return server.capture(x, y, 1, 1).pixel(0, 0)


def wait_first_frame(server, watch, prog, app, t0, timeout=30.0):
    """Blocks until the program's first frame is on screen; returns seconds since t0."""
    if prog.probe_window:
        px, py = WINDOW_POS[0] + PROBE[0], WINDOW_POS[1] + PROBE[1]
        _, t = watch.wait(lambda: root_pixel(server, px, py) == GREY or _ended(app), timeout,
                          "%s's first frame" % prog.name)
    else:
        # Another program: the first damage inside a window of it after that window is mapped.
        state = {"win": None}

        def painted():
            if _ended(app):
                return True
            if state["win"] is None:
                for w in server.windows():
                    if w.title():
                        state["win"] = w
                        break
                return False
            return True

        # The window is found on its MapNotify; its first paint is the next damage report.
        deadline = time.monotonic() + timeout
        while state["win"] is None:
            ev = watch.next_event(deadline)
            if ev is None:
                raise HarnessError("timed out waiting for %s's window" % prog.name)
            if ev.type == X.MapNotify:
                painted()
        gx, gy, gw, gh = state["win"].geometry()
        while True:
            ev = watch.next_event(deadline)
            if ev is None:
                raise HarnessError("timed out waiting for %s's first paint" % prog.name)
            a = getattr(ev, "area", None)
            if a is not None and a.x < gx + gw and a.x + a.width > gx and \
                    a.y < gy + gh and a.y + a.height > gy:
                t = time.monotonic()
                break
    if _ended(app):
        raise HarnessError("%s ended early: %r" % (prog.name, app.stderr_lines()[-10:]))
    return t - t0


def _ended(app):
    return not app.running()


def stop(server, watch, prog, app):
    app.kill()
    # The screen under the window must be repainted before the next run looks at it.
    if prog.probe_window:
        px, py = WINDOW_POS[0] + PROBE[0], WINDOW_POS[1] + PROBE[1]
        watch.wait(lambda: root_pixel(server, px, py) != GREY, 10, "the window to go")
    else:
        watch.wait(lambda: not any(w.title() for w in server.windows()), 10, "the window to go")
    watch.drain()


def thread_counters(pid):
    """(voluntary context switches, processor nanoseconds), summed over every thread."""
    switches = 0
    cpu_ns = 0
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(task + "/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches += int(line.split()[1])
            with open(task + "/schedstat") as f:
                cpu_ns += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return switches, cpu_ns


def thread_count(pid):
    return len(glob.glob("/proc/%d/task/*" % pid))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def sleep_until(t):
    while True:
        left = t - time.monotonic()
        if left <= 0:
            return
        time.sleep(left)


# --- the benchmarks ---

def bench_start_and_rss(server, watch, programs, runs, log):
    """Start-up and memory, the programs interleaved run by run so that the machine's load
    falls on all of them alike. One warm-up run each (file cache) is not counted."""
    starts = {p.name: [] for p in programs}
    cpu = {p.name: [] for p in programs}
    rss1 = {p.name: [] for p in programs}
    rss_frame = {p.name: [] for p in programs}
    for run in range(runs + 1):
        for prog in programs:
            watch.drain()
            t0 = time.monotonic()
            app = server.launch(prog.argv)
            try:
                elapsed = wait_first_frame(server, watch, prog, app, t0)
                t_frame = t0 + elapsed
                cpu_at_frame = thread_counters(app.pid)[1] / 1e6
                sleep_until(t0 + 1.0)
                at1 = rss_kib(app.pid)
                sleep_until(t_frame + 1.0)
                after_frame = rss_kib(app.pid)
            finally:
                stop(server, watch, prog, app)
            if run == 0:
                continue
            starts[prog.name].append(elapsed * 1000)
            cpu[prog.name].append(cpu_at_frame)
            rss1[prog.name].append(at1)
            rss_frame[prog.name].append(after_frame)
            log("  run %2d %-10s first frame %7.1f ms  processor %6.1f ms  rss@1s %6d KiB" %
                (run, prog.name, elapsed * 1000, cpu_at_frame, at1))
    return starts, cpu, rss1, rss_frame


# The desktop's blink timeout (the default of the desktop settings, and GTK's): the focused
# phases measure while the caret blinks and once it has stopped.
BLINK_TIMEOUT = 10.0
FOCUSED_PHASES = (("blinking", 1.0), ("after timeout", BLINK_TIMEOUT + 2.0))


def bench_idle(server, watch, prog, seconds, log):
    """Counters over `seconds` unfocused, then focused while the caret blinks (from 1 s after
    the focus) and after the blink timeout (from the timeout + 2 s on, half of `seconds` each):
    dict phase -> switches, cpu_ms, threads, seconds."""
    app = server.launch(prog.argv)
    try:
        wait_first_frame(server, watch, prog, app, time.monotonic())
        win = server.wait_window(server_title(server, prog))
        time.sleep(1.0)  # let start-up work (font caches, the first paint) settle
        out = {}

        def measure(phase, length):
            s0, c0 = thread_counters(app.pid)
            time.sleep(length)
            s1, c1 = thread_counters(app.pid)
            out[phase] = {"switches": s1 - s0, "cpu_ms": (c1 - c0) / 1e6,
                          "threads": thread_count(app.pid), "seconds": length}
            log("  %-10s %-14s %4d wake-ups  %7.2f ms processor  %d threads" %
                (prog.name, phase, s1 - s0, (c1 - c0) / 1e6, thread_count(app.pid)))

        measure("unfocused", seconds)
        win.focus()
        if prog.probe_window:  # zenity's entry has the focus from the start
            server.key("Tab")
        focused = time.monotonic()
        for phase, start in FOCUSED_PHASES:
            sleep_until(focused + start)
            measure(phase, seconds / 2)
        return out
    finally:
        stop(server, watch, prog, app)


BUSY_MOVES = 20
BUSY_INTERVAL = 0.5


def bench_busy(programs, log):
    """All programs at once on a server of their own with openbox and two xterms; the focus
    moves between the xterms BUSY_MOVES times, BUSY_INTERVAL s apart: dict name -> counters of
    each program's window thread."""
    with XServer(width=1920, height=1200, dpi=96) as server:
        desk = Desktop(server)
        apps = {}
        for p in programs:
            apps[p.name] = server.launch(p.argv)
            desk.client(BUSY_TITLES.get(p.name, "Entry"))
        terms = []
        for name in ("one", "two"):
            server.launch(["xterm", "-T", name, "-e", "sleep", "600"])
            terms.append(desk.client(name))
        desk.activate(terms[0])
        time.sleep(2.0)  # start-up work and the first focus change settle
        before = {n: (thread_wake_ups(a.pid), window_thread_cpu_ns(a.pid))
                  for n, a in apps.items()}
        t0 = time.monotonic()
        for i in range(BUSY_MOVES):
            desk.activate(terms[(i + 1) % 2])
            sleep_until(t0 + (i + 1) * BUSY_INTERVAL)
        seconds = time.monotonic() - t0
        out = {}
        for n, a in apps.items():
            w0, c0 = before[n]
            out[n] = {"window_thread": thread_wake_ups(a.pid) - w0,
                      "cpu_ms": (window_thread_cpu_ns(a.pid) - c0) / 1e6, "seconds": seconds}
            log("  %-10s %4d wake-ups, %7.2f ms processor (the window's thread)"
                % (n, out[n]["window_thread"], out[n]["cpu_ms"]))
        return out


BUSY_TITLES = {"tolvanex": "Form1", "baseline": "Baseline"}


def window_thread_cpu_ns(pid):
    """Processor time of the process's first thread (the one with the window), nanoseconds.
    Other threads come and go (GTK's pools), so sums over them do not compare across a stretch."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        return int(f.read().split()[0])


def server_title(server, prog):
    return {"tolvanex": "Form1", "baseline": "Baseline",
            "nofont": "Baseline, no font"}.get(prog.name) or \
        next(w.title() for w in server.windows() if w.title())


def caret_x(server):
    """The client x of the caret on the field's row, or None while it is not drawn."""
    img = server.capture(WINDOW_POS[0] + FIELD_X0, WINDOW_POS[1] + CARET_ROW,
                         FIELD_X1 - FIELD_X0, 1)
    x = caret_column([img.pixel(x, 0) for x in range(img.width)], GREY)
    return None if x is None else FIELD_X0 + x


EMPTY_CARET_X = 160 + 6


def bench_first_key(server, watch, programs, runs, log):
    """For each run and program (interleaved): ms from a Tab and an 'm' typed right after the
    first frame to the frame whose caret stands after the 'm'."""
    out = {p.name: [] for p in programs}
    for run in range(runs + 1):
        for prog in programs:
            watch.drain()
            app = server.launch(prog.argv)
            try:
                wait_first_frame(server, watch, prog, app, time.monotonic())
                win = server.wait_window(server_title(server, prog))
                win.focus()
                watch.drain()
                t0 = time.monotonic()
                server.key("Tab")
                server.type_text("m")

                def moved():
                    # Right of where an empty field's caret stands in the floors (client x 166;
                    # Tolvanex's stands off the grey, where none is found).
                    x = caret_x(server)
                    return x is not None and x > EMPTY_CARET_X

                _, t1 = watch.wait(moved, 5, "%s's first key" % prog.name)
            finally:
                stop(server, watch, prog, app)
            if run == 0:
                continue  # the warm-up run (file cache)
            out[prog.name].append((t1 - t0) * 1000)
            log("  run %2d %-10s first key %6.2f ms" % (run, prog.name, (t1 - t0) * 1000))
    return out


def bench_keys(server, watch, prog, count, log, pause=0.02):
    """Latencies in ms from sending a key through XTest to the first frame on screen whose caret
    stands at a new place. Keys: five 'm' then five BackSpace, repeated, so the caret moves on
    every key and the text stays between one and six characters, well within the field. `pause`
    (seconds) is waited after each key's frame before the next key is sent."""
    app = server.launch(prog.argv)
    lat = []
    try:
        wait_first_frame(server, watch, prog, app, time.monotonic())
        win = server.wait_window(server_title(server, prog))
        win.focus()
        server.key("Tab")
        # Warm-up, not counted: one cycle (the first glyphs load the font), and one character
        # left in the field so that the caret always stands on the grey rectangle (with no
        # text, Tolvanex's caret sits at the rectangle's left edge, off the grey).
        server.type_text("mmmmmm")
        server.key("BackSpace", 5)
        watch.wait(lambda: caret_x(server) is not None, 10, "%s's caret" % prog.name)
        time.sleep(0.5)
        for i in range(count):
            before, _ = watch.wait(lambda: caret_x(server), 2, "the caret")
            watch.drain()
            typing = (i // 5) % 2 == 0
            t0 = time.monotonic()
            if typing:
                server.type_text("m")
            else:
                server.key("BackSpace")

            def moved():
                x = caret_x(server)
                if x is None:
                    return None
                return x > before if typing else x < before

            _, t1 = watch.wait(moved, 2, "the caret to move (key %d)" % i)
            lat.append((t1 - t0) * 1000)
            # A pause between keys, so each key meets an idle program.
            time.sleep(pause)
        log("  %-10s %d keys: median %.2f ms, p99 %.2f ms, max %.2f ms" %
            (prog.name, len(lat), statistics.median(lat), percentile(lat, 99), max(lat)))
        return lat
    finally:
        stop(server, watch, prog, app)


# --- output ---

def ratio(a, b):
    if b == 0:
        return "n/a" if a == 0 else "inf"
    return "%.2f x" % (a / b)


def table(title, header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = "  ".join("-" * w for w in widths)
    print("\n" + title)
    print("  ".join(str(h).ljust(w) for h, w in zip(header, widths)))
    print(line)
    for r in rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))


def evaluate_goals(r, idle_seconds):
    """[goal, measured, yes/no] for each goal the run has figures for."""
    rows = []
    med = statistics.median
    if "start_ms" in r:
        s = {k: med(v) for k, v in r["start_ms"].items()}
        q = s["tolvanex"] / s["baseline"]
        rows.append(["start <= 1.1 x baseline", "%.3f x" % q, "yes" if q <= 1.1 else "no"])
        if "nofont" in s:
            q = s["tolvanex"] / s["nofont"]
            rows.append(["start <= 1.1 x the no-font floor", "%.3f x" % q,
                         "yes" if q <= 1.1 else "no"])
        c = {k: med(v) for k, v in r["start_cpu_ms"].items()}
        q = c["tolvanex"] / c["baseline"]
        rows.append(["processor time at first frame <= 1.1 x baseline", "%.3f x" % q,
                     "yes" if q <= 1.1 else "no"])
        if "zenity" in s:
            q = s["tolvanex"] / s["zenity"]
            rows.append(["start < 0.4 x zenity", "%.3f x" % q, "yes" if q < 0.4 else "no"])
        m = {k: med(v) for k, v in r["rss_kib_1s"].items()}
        q = m["tolvanex"] / m["baseline"]
        rows.append(["memory at 1 s <= 1.1 x baseline", "%.3f x" % q,
                     "yes" if q <= 1.1 else "no"])
    if "idle" in r:
        u = r["idle"]["tolvanex"]["unfocused"]
        rows.append(["idle unfocused: 0 wake-ups, 0 processor time",
                     "%d, %.2f ms" % (u["switches"], u["cpu_ms"]),
                     "yes" if u["switches"] == 0 and u["cpu_ms"] == 0 else "no"])
        f = r["idle"]["tolvanex"]["blinking"]
        rate = f["switches"] / f["seconds"]
        rows.append(["idle focused, caret blinking: <= 2 wake-ups/s", "%.1f/s" % rate,
                     "yes" if rate <= 2.0 else "no"])
        a = r["idle"]["tolvanex"]["after timeout"]
        rows.append(["idle focused after the blink timeout: 0 wake-ups",
                     "%d" % a["switches"], "yes" if a["switches"] == 0 else "no"])
    if "first_key_ms" in r:
        m = statistics.median(r["first_key_ms"]["tolvanex"])
        rows.append(["the first key after the first frame < 16.7 ms (median)", "%.2f ms" % m,
                     "yes" if m < 16.7 else "no"])
    if "keys_ms" in r:
        p99 = percentile(r["keys_ms"]["tolvanex"], 99)
        rows.append(["keystroke to frame p99 < 16.7 ms", "%.2f ms" % p99,
                     "yes" if p99 < 16.7 else "no"])
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    ap.add_argument("--keys", type=int, default=200)
    ap.add_argument("--only", default="start,rss,first,idle,keys,busy")
    ap.add_argument("--json")
    ap.add_argument("--no-zenity", action="store_true")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--a11y-bus", action="store_true")
    args = ap.parse_args()
    if args.a11y_bus:
        in_private_session(sys.argv)
    only = set(args.only.split(","))

    def log(msg):
        if not args.quiet:
            print(msg, flush=True)

    bindir = os.path.join(args.build, "bin")
    programs = [Program("tolvanex", [os.path.join(bindir, "Tolvanex")]),
                Program("baseline", [os.path.join(bindir, "tvx-baseline")])]
    # The no-font floor: start-up and memory only.
    floor = Program("nofont", [os.path.join(bindir, "tvx-baseline-nofont")])
    for p in programs + [floor]:
        if not os.access(p.argv[0], os.X_OK):
            sys.exit("desktop_bench: %s is missing; build it first" % p.argv[0])
    zenity = None
    if not args.no_zenity:
        if shutil.which("zenity"):
            zenity = Program("zenity", ["zenity", "--entry", "--title", "Entry"],
                             probe_window=False)
        else:
            print("desktop_bench: zenity is not installed; its column is left out")
    results = {"runs": args.runs}
    tv, base = programs

    with XServer(width=1920, height=1200) as server:
        bus = AccessibilityBus(server, enabled=True) if args.a11y_bus else None
        if bus:
            server._helpers.append(bus.proc)  # ended with the server
            log("accessibility bus running, accessibility switched on")
        results["a11y_bus"] = bool(bus)
        watch = DamageWatch(server)
        if only & {"start", "rss"}:
            log("start-up and memory (%d runs each, interleaved):" % args.runs)
            progs = programs + [floor] + ([zenity] if zenity else [])
            starts, cpu, rss1, rss_frame = bench_start_and_rss(server, watch, progs, args.runs,
                                                               log)
            med = {k: statistics.median(v) for k, v in starts.items()}
            mcpu = {k: statistics.median(v) for k, v in cpu.items()}
            results["start_ms"] = starts
            results["start_cpu_ms"] = cpu
            results["rss_kib_1s"] = rss1
            results["rss_kib_frame_plus_1s"] = rss_frame
            if "start" in only:
                rows = []
                for p in progs:
                    v = starts[p.name]
                    rows.append([p.name, "%.1f" % med[p.name], "%.1f" % min(v), "%.1f" % max(v),
                                 ratio(med[p.name], med["nofont"]),
                                 ratio(med[p.name], med["baseline"]),
                                 ratio(med[p.name], med["zenity"]) if zenity else "-",
                                 "%.1f" % mcpu[p.name], ratio(mcpu[p.name], mcpu["nofont"])])
                table("Start to first frame (ms, %d runs; nofont: the floor that loads no font"
                      " before its first frame, baseline: the floor that does)" % args.runs,
                      ["program", "median", "min", "max", "/ nofont", "/ baseline", "/ zenity",
                       "processor (median)", "/ nofont"], rows)
            if "rss" in only:
                rows = []
                m1 = {k: statistics.median(v) for k, v in rss1.items()}
                mf = {k: statistics.median(v) for k, v in rss_frame.items()}
                for p in progs:
                    rows.append([p.name, "%.0f" % m1[p.name], ratio(m1[p.name], m1["baseline"]),
                                 ratio(m1[p.name], m1["nofont"]),
                                 "%.0f" % mf[p.name], ratio(mf[p.name], mf["baseline"])])
                table("Resident memory (KiB, median of %d runs)" % args.runs,
                      ["program", "1 s after exec", "/ baseline", "/ nofont",
                       "1 s after first frame", "/ baseline"], rows)
        if "first" in only:
            log("the first key right after the first frame (%d runs, interleaved):" % args.runs)
            progs = programs + [floor]
            first = bench_first_key(server, watch, progs, args.runs, log)
            results["first_key_ms"] = first
            rows = []
            for p in progs:
                v = first[p.name]
                rows.append([p.name, "%.2f" % statistics.median(v), "%.2f" % min(v),
                             "%.2f" % max(v)])
            table("The first key, typed at once after the first frame and a Tab: key to frame"
                  " (ms, %d runs)" % args.runs, ["program", "median", "min", "max"], rows)
        if "idle" in only:
            log("idle (%.0f s per phase):" % args.idle_seconds)
            idle = {}
            for p in programs + ([zenity] if zenity else []):
                idle[p.name] = bench_idle(server, watch, p, args.idle_seconds, log)
            results["idle"] = idle
            rows = []
            for p in idle:
                for phase in ["unfocused"] + [name for name, _ in FOCUSED_PHASES]:
                    v = idle[p][phase]
                    b = idle["baseline"][phase]
                    rows.append([p, phase, v["switches"], "%.0f" % v["seconds"],
                                 "%.1f" % (v["switches"] / v["seconds"]),
                                 "%.2f" % v["cpu_ms"], ratio(v["switches"], b["switches"]),
                                 v["threads"]])
            table("Idle (focused: while the caret blinks, and from %.0f s after the focus on,"
                  " past the %.0f s blink timeout)" % (FOCUSED_PHASES[1][1], BLINK_TIMEOUT),
                  ["program", "field", "wake-ups", "over s", "per s", "processor ms",
                   "/ baseline", "threads"], rows)
        if "keys" in only:
            log("keystroke to frame (%d keys):" % args.keys)
            lat = {p.name: bench_keys(server, watch, p, args.keys, log) for p in programs}
            results["keys_ms"] = lat
            rows = []
            for p in programs:
                v = lat[p.name]
                b = lat["baseline"]
                rows.append([p.name, len(v), "%.2f" % statistics.median(v),
                             "%.2f" % percentile(v, 99), "%.2f" % max(v),
                             ratio(statistics.median(v), statistics.median(b)),
                             ratio(percentile(v, 99), percentile(b, 99))])
            table("Keystroke to presented frame (ms)",
                  ["program", "keys", "median", "p99", "max", "median / baseline",
                   "p99 / baseline"], rows)
    if "busy" in only:
        if shutil.which("openbox") and shutil.which("xterm"):
            log("busy desktop (openbox, the focus moved %d times between two xterms):"
                % BUSY_MOVES)
            busy = bench_busy(programs + ([zenity] if zenity else []), log)
            results["busy"] = busy
            rows = []
            for n, v in busy.items():
                rows.append([n, v["window_thread"], "%.1f" % (v["window_thread"] / v["seconds"]),
                             "%.2f" % v["cpu_ms"]])
            table("Busy desktop: unfocused while the focus moves %d times between two other"
                  " windows over %.0f s (openbox)" % (BUSY_MOVES, BUSY_MOVES * BUSY_INTERVAL),
                  ["program", "wake-ups (window thread)", "per s", "processor ms"], rows)
        else:
            print("desktop_bench: openbox or xterm is not installed; the busy desktop is left out")
    goals = evaluate_goals(results, args.idle_seconds)
    if goals:
        table("Goals", ["goal", "measured", "met"], goals)
        results["goals"] = goals
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
