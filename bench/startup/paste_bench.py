"""Large pastes beside zenity: a 20 MB and a 100 MB text put on the clipboard by xclip and pasted
with Ctrl+V, on a private Xvfb. For each: the time until the owner has served the whole text
(xclip, in the foreground with -l 1, ends then), the time until the program is idle again (the
text laid out and painted), and the peak resident memory beside the resident memory before the
paste. zenity's entry keeps only its first 64 kB; the transfer is whole all the same.

    /usr/bin/python3 bench/startup/paste_bench.py --build build/linux [--json out.json]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from harness import XServer  # noqa: E402

GREY = 0xE0E0E0


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def settle(app, quiet=0.5, timeout=300):
    """Waits until the process has used no processor time for `quiet` seconds."""
    end = time.monotonic() + timeout
    last = app.cpu_ticks()
    calm_since = time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.05)
        now = app.cpu_ticks()
        if now != last:
            last = now
            calm_since = time.monotonic()
        elif time.monotonic() - calm_since >= quiet:
            return time.monotonic() - quiet
    raise RuntimeError("the program did not settle")


def text_file(size):
    unit = b"0123456789abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ-.\n"
    f = tempfile.NamedTemporaryFile(prefix="tvx-paste-", delete=False)
    f.write((unit * (size // len(unit) + 1))[:size])
    f.close()
    return f.name


def one(name, program, path, size):
    with XServer(dpi=96) as x:
        if name == "zenity":
            app = x.launch(["zenity", "--entry", "--title", "Entry"])
            win = x.wait_window("Entry", timeout=20)
            time.sleep(0.5)
            win.focus()
        else:
            app = x.launch([program])
            win = x.wait_window("Form1")
            win.wait_pixel(160 + 77, 112 + 20, GREY)
            win.focus()
            x.key("Tab")
        settle(app)
        before = status_kib(app.pid, "VmRSS")
        owner = subprocess.Popen(["xclip", "-quiet", "-l", "1", "-selection", "clipboard", "-i",
                                  "-t", "UTF8_STRING", path], env=x.env(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not x.clipboard_owner():
            time.sleep(0.02)
        t0 = time.monotonic()
        x.key("ctrl+v")
        owner.wait(300)
        served = time.monotonic() - t0
        idle = settle(app) - t0
        peak = status_kib(app.pid, "VmHWM")
        app.kill()
    return {"program": name, "MB": size / 1e6, "served_s": served, "idle_s": idle,
            "rss_before_MB": before / 1024, "peak_MB": peak / 1024,
            "peak_over_text": (peak * 1024) / size}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/linux")
    ap.add_argument("--json")
    args = ap.parse_args()
    program = os.path.abspath(os.path.join(args.build, "bin", "Tolvanex"))
    rows = []
    for mb in (20, 100):
        size = mb * 1000 * 1000
        path = text_file(size)
        try:
            for name in ("zenity", "program"):
                rows.append(one(name, program, path, size))
        finally:
            os.unlink(path)
    print("%-8s %6s %10s %10s %12s %9s %12s" % ("program", "MB", "served s", "idle s",
                                                 "RSS before", "peak MB", "peak / text"))
    for r in rows:
        print("%-8s %6.0f %10.2f %10.2f %12.1f %9.1f %11.2fx" % (
            r["program"], r["MB"], r["served_s"], r["idle_s"], r["rss_before_MB"], r["peak_MB"],
            r["peak_over_text"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
