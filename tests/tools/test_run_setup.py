#!/usr/bin/env python3
"""What `make run` sets up, read from the two package lists of scripts/install-deps and the
Makefile: its packages are a strict subset of `make test`'s and hold no cross compiler, Wine,
clang, valgrind or lintian; the targets it builds are no tests or benchmarks, and they exist.

usage: test_run_setup.py SOURCE-DIR [BUILD-DIR]"""
import os
import re
import subprocess
import sys

SOURCE = sys.argv[1]
BUILD = sys.argv[2] if len(sys.argv) > 2 else None
FORBIDDEN = re.compile(r"mingw|wine|clang|valgrind|lintian|gtest|gmock|benchmark|xvfb|qemu")


def lines(*cmd):
    p = subprocess.run(cmd, capture_output=True, text=True, check=True, cwd=SOURCE, timeout=60)
    return p.stdout.split()


def main():
    failures = []
    run = lines("bash", "scripts/install-deps", "--list", "run")
    test = lines("bash", "scripts/install-deps", "--list", "test")
    if len(set(run)) != len(run) or len(set(test)) != len(test):
        failures.append("a package is listed twice")
    if not set(run) < set(test):
        failures.append(f"run's packages are not a strict subset of test's: "
                        f"{sorted(set(run) - set(test))}")
    bad = [p for p in run if FORBIDDEN.search(p)]
    if bad:
        failures.append(f"make run installs test-only packages: {bad}")
    for needed in ("cmake", "libsdl2-dev", "libpango1.0-dev", "libatk-bridge2.0-dev"):
        if needed not in run:
            failures.append(f"make run does not install {needed}")

    # The README's count of make run's packages is the list's.
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    m = re.search(r"`make run` installs only what building and running the Linux program needs "
                  r"\((\d+) packages", readme)
    if not m or int(m.group(1)) != len(run):
        failures.append(f"README counts {m.group(1) if m else 'no'} packages for make run, "
                        f"the list has {len(run)}")
    # Without a display the start says so, exits 1 and names the package that gives xvfb-run.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    p = subprocess.run(["bash", "scripts/run"], capture_output=True, text=True, cwd=SOURCE,
                       env=env, timeout=60)
    if p.returncode != 1 or "apt-get install xvfb" not in p.stderr or "xvfb-run" not in p.stderr:
        failures.append(f"no-display hint: exit {p.returncode}, {p.stderr.strip()!r}")
    # The install lets apt print its progress (no -qq, no output thrown away).
    with open(os.path.join(SOURCE, "scripts", "install-deps"), encoding="utf-8") as f:
        install = [l for l in f if re.match(r"\s*\$SUDO apt-get install", l)]
    if len(install) != 1 or "-qq" in install[0] or "/dev/null" in install[0]:
        failures.append(f"the install hides apt's progress: {install}")

    targets = lines("make", "-s", "run-targets")
    if "Tolvanex" not in targets:
        failures.append(f"make run does not build the program: {targets}")
    bad = [t for t in targets if re.search(r"test|bench|fuzz|probe", t, re.I)]
    if bad:
        failures.append(f"make run builds test or benchmark targets: {bad}")
    if BUILD:
        # Each is a target of the build, and none of them depends on a test or benchmark.
        known = subprocess.run(["ninja", "-C", BUILD, "-t", "targets", "all"], capture_output=True,
                               text=True, check=True).stdout
        names = {l.split(":")[0] for l in known.splitlines()}
        for t in targets:
            if t not in names:
                failures.append(f"{t} is not a target of the build")
        plan = subprocess.run(["ninja", "-C", BUILD, "-t", "inputs", *targets],
                              capture_output=True, text=True)
        if plan.returncode == 0:
            bad = sorted({l for l in plan.stdout.split()
                          if re.search(r"(^|/)(tests|bench)/", l)})
            if bad:
                failures.append(f"make run's targets are built from tests or benchmarks: "
                                f"{bad[:5]}")
    for f in failures:
        print("FAIL:", f)
    print(f"run: {len(run)} packages, test: {len(test)} packages; run builds {' '.join(targets)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
