#!/usr/bin/python3
"""Starts Tolvanex.exe again and again under Wine, each start read once by the UI Automation
client as soon as its window exists (what the uia group's six-start check does), and counts the
starts that stop answering. One private Xvfb and Wine prefix for the whole run.

    /usr/bin/python3 tests/wine/uia_starts.py [--arch win64|win32] [--bin DIR] [--starts N]
                                              [--until-hang] [--backtraces DIR] [--timeout S]

  --starts N      how many starts (100 by default); with --until-hang, the most to try
  --until-hang    stop at the first start that does not answer
  --backtraces D  when a start does not answer, and before anything is killed, write the
                  backtrace of every thread of every Wine process (winedbg's "bt all": the
                  program, the client, the prefix's services) to D/hang-<arch>-<n>.txt
  --timeout S     how long the client may take for its reading (30 s; 90 s for win32)

Prints one line a start and, last, "<arch>: <k> of <n> starts did not answer". The exit code is
1 when any start did not answer. Not part of make test (100 starts take 10 to 40 minutes);
run it under nice on a shared machine.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_wine_tests as rwt  # noqa: E402
from harness import HarnessError, XServer, poll_until  # noqa: E402


def backtrace_all(wine, path):
    """winedbg's backtrace of every thread of every process in the prefix, saved to path."""
    env = dict(wine.env, WINEDEBUG="-all")
    try:
        r = subprocess.run([wine.wine, "winedbg", "--command", "bt all"], env=env,
                           capture_output=True, timeout=600, cwd=wine.bindir)
        text = r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        text = ((e.stdout or b"") + (e.stderr or b"")).decode("utf-8", "replace")
        text += "\n(winedbg did not finish in 600 s)\n"
    with open(path, "w") as f:
        f.write(text)
    return path


def one_start(wine, n, timeout, backtraces):
    """Starts the program, reads it once with the client; None when it answered, else what
    went wrong."""
    poll_until(lambda: wine.probe("window", "Form1", "0") is None, rwt.STEP_TIMEOUT,
               "the last Form1 gone")
    app = wine.launch("Tolvanex.exe")
    client = None
    try:
        if wine.window("Form1", rwt.START_TIMEOUT) is None:
            return "no window"
        client = subprocess.Popen([wine.wine, os.path.join(wine.bindir, "tvx_uia_client.exe"),
                                   "tree", "Form1", "10000"], env=wine.env, cwd=wine.bindir,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        try:
            out, _ = client.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            what = f"no answer in {timeout} s"
            if backtraces:
                os.makedirs(backtraces, exist_ok=True)
                path = os.path.join(backtraces, f"hang-{wine.arch}-{n}.txt")
                what += "; backtrace in " + backtrace_all(wine, path)
            return what
        text = out.decode("utf-8", "replace")
        if '"name":"Form1"' not in text.replace(" ", ""):
            return "answered without Form1: " + text.strip()[-200:]
        return None
    finally:
        if client and client.poll() is None:
            client.kill()
            client.wait(10)
        app.kill()


def stop(signum, frame):
    raise KeyboardInterrupt


def main():
    # Stopped by a signal (also when started in the background, where SIGINT is ignored), the
    # run still ends its programs, prefix and X server and prints the count so far.
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    ap = argparse.ArgumentParser()
    ap.add_argument("--arch", choices=sorted(rwt.ARCHES), default="win64")
    ap.add_argument("--bin")
    ap.add_argument("--starts", type=int, default=100)
    ap.add_argument("--until-hang", action="store_true")
    ap.add_argument("--backtraces")
    ap.add_argument("--timeout", type=float)
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin or os.path.join(rwt.ROOT, "build", args.arch, "bin"))
    if args.arch == "win32":  # possibly emulated
        rwt.START_TIMEOUT *= 3
        rwt.STEP_TIMEOUT *= 3
    timeout = args.timeout or rwt.STEP_TIMEOUT
    silent = []
    started = time.monotonic()
    with XServer(width=1920, height=1200) as x:
        wine = rwt.Wine(x, bindir, args.arch)
        n = 0
        try:
            for n in range(1, args.starts + 1):
                t = time.monotonic()
                try:
                    what = one_start(wine, n, timeout, args.backtraces)
                except HarnessError as e:
                    what = f"harness: {e}"
                print(f"start {n}: {what or 'answered'} ({time.monotonic() - t:.1f} s)",
                      flush=True)
                if what:
                    silent.append(n)
                    if args.until_hang:
                        break
        except KeyboardInterrupt:  # stopped by hand: the count so far
            n -= 1
        finally:
            wine.close()
    print(f"{args.arch}: {len(silent)} of {n} starts did not answer"
          f"{' (' + ', '.join(map(str, silent)) + ')' if silent else ''}; "
          f"{time.monotonic() - started:.0f} s", flush=True)
    return 1 if silent else 0


if __name__ == "__main__":
    sys.exit(main())
