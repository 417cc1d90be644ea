"""What the screen reader Orca says while a person works in the program's field, end to end.

A private session (the script runs itself anew under dbus-run-session): Xvfb, the accessibility
bus and registry (at-spi-bus-launcher) with accessibility switched on, a private home and XDG
folders, and Debian's orca started with --debug-file. Orca writes every phrase it would speak
as a "SPEECH OUTPUT: '...'" line there, so no sound device and no speech server is needed (the
speech server's start is switched off). The debug file is a pseudo-terminal, which Orca writes
line by line, so each phrase is read as it is said.

The same keys go first to `zenity --entry` (GTK 3), the control: when Orca does not start or
does not speak for it, the environment is broken and the test fails saying so. Then to the
program. A table of what Orca said at each step, for both, is printed at the end.

    /usr/bin/python3 tests/e2e/test_orca.py build/linux/bin/Tolvanex
"""

import json
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import AccessibilityBus, HarnessError, XServer, in_private_session  # noqa: E402

ORCA = "/usr/bin/orca"
ZENITY = "/usr/bin/zenity"
TITLE = "Form1"

MENU_ITEMS = ("Cut", "Copy", "Paste", "Delete", "Select All")


def said_menu_item(said):
    return any(s.endswith(MENU_ITEMS) for s in said)


# Each step: a name, the keys (X keysym names, "ctrl+Right"), and what Orca must say, as a
# check over the step's phrases (trimmed of spaces and a final full stop). A step with `field`
# keys takes the program's own keys into its field ("Tab" for the program: the field is its
# only focusable control; for zenity Shift+Tab then Tab, back into the field that has the
# focus at the start, so that Orca announces it anew).
STEPS = [
    ("focus the field", "field", "an entry (text or entry)",
     lambda said: any(re.search(r"\b(text|entry)\b", s) for s in said)),
    ("type c", ["c"], "'c'", lambda said: "c" in said),
    ("type a", ["a"], "'a'", lambda said: "a" in said),
    ("type t", ["t"], "'t'", lambda said: "t" in said),
    ("Left", ["Left"], "'t' (the character at the caret)", lambda said: "t" in said),
    ("Left", ["Left"], "'a'", lambda said: "a" in said),
    ("Right", ["Right"], "'t'", lambda said: "t" in said),
    ("Home, Ctrl+Right", ["Home", "ctrl+Right"], "the word 'cat'", lambda said: "cat" in said),
    ("Shift+Home", ["shift+Home"], "'cat' and 'selected'",
     lambda said: "cat" in said and "selected" in said),
    ("End, BackSpace", ["End", "BackSpace"], "'t' (the deleted character)",
     lambda said: "t" in said),
    ("Shift+Home", ["shift+Home"], "'ca' and 'selected'",
     lambda said: "ca" in said and "selected" in said),
    ("Shift+F10, Down", ["shift+F10", "Down"], "an item of the field's menu", said_menu_item),
    ("Down", ["Down"], "the next item", said_menu_item),
    ("Escape", ["Escape"], "the field again (text or entry)",
     lambda said: any(re.search(r"\b(text|entry)\b", s) for s in said)),
    # Orca's own command (Orca+T, the time, with Insert as the Orca key): Orca consumes the
    # keys, so the field must not type the "t" (which Orca would echo).
    ("Orca+T", ["orca+t"], "the time, and no 't' typed",
     lambda said: any(re.search(r"\d:\d\d", s) for s in said) and "t" not in said),
]

STEP_TIMEOUT = 6.0  # seconds for Orca to say what a step needs
QUIET = 0.8  # seconds without a new phrase that end a step once its check holds


class BrokenEnvironment(Exception):
    """The control failed: the session, Orca or the accessibility bus does not work here."""


class Orca:
    """Orca in the test's session, speaking into its debug file (a pseudo-terminal)."""

    def __init__(self, x, home, log_path):
        self.lines = []
        self.log_path = log_path
        self._lock = threading.Lock()
        env = x.env()
        env.update(session_env(home))
        # No speech server: the client library's start of one fails at once, and Orca speaks
        # into its debug file alone.
        env["SPEECHD_CMD"] = "/bin/false"
        env["SPEECHD_ADDRESS"] = "unix_socket:" + os.path.join(home, "run", "no-speech")
        prefs = os.path.join(home, "orca")
        os.makedirs(prefs, exist_ok=True)
        # Typed characters are echoed as inserted (so the echo shows the field's own change
        # reached Orca with its key), not as keys pressed; key echo would speak any key.
        with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
            json.dump({"general": {"enableKeyEcho": False, "enableEchoByCharacter": True,
                                   "enableEchoByWord": False},
                       "profiles": {"default": {"profile": ["Default", "default"]}},
                       "pronunciations": {}, "keybindings": {}}, f)
        # The test keeps its own end of the terminal's slave side open: without one, reading
        # the master side fails until Orca has opened the file.
        self._master, self._slave = pty.openpty()
        tty.setraw(self._slave)
        self._log = open(log_path, "w", encoding="utf-8")
        # Through the interpreter: Orca refuses to start while a process named "orca" of the
        # same user runs (another session's), and its own would stop it seeing ours.
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", ORCA, "-u", prefs, "--debug-file", os.ttyname(self._slave)],
            env=env, stdin=subprocess.DEVNULL, stdout=self._log, stderr=subprocess.STDOUT,
            start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        pending = b""
        while True:
            try:
                data = os.read(self._master, 65536)
            except OSError:
                break
            if not data:
                break
            pending += data
            *full, pending = pending.split(b"\n")
            text = [line.decode("utf-8", "replace").rstrip("\r") for line in full]
            with self._lock:
                self.lines.extend(text)
            self._log.write("".join(t + "\n" for t in text))

    def said(self):
        """Every phrase so far, in order."""
        out = []
        with self._lock:
            lines = list(self.lines)
        for line in lines:
            m = re.search(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?\s*(?:\{|$)", line)
            if m:
                out.append(m.group(1).strip().rstrip(".").strip())
        return out

    def wait_said(self, start, check, timeout):
        """The phrases after the first `start` once `check` holds for them and Orca has been
        quiet for a moment; (phrases, False) when the time ran out first."""
        end = time.monotonic() + timeout
        last, quiet_since, held = -1, time.monotonic(), False
        while True:
            said = self.said()[start:]
            if len(said) != last:
                last, quiet_since = len(said), time.monotonic()
            held = held or (check(said) if check else False)
            now = time.monotonic()
            if (held or check is None) and now - quiet_since >= QUIET:
                break
            if now >= end:
                break
            time.sleep(0.05)
        # Judged on everything the step made Orca say (a check may forbid a phrase that comes
        # after the ones it needs).
        return said, check is None or check(said)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(10)
        os.close(self._slave)
        self._reader.join(5)
        os.close(self._master)
        self._log.close()


def session_env(home):
    """A private home and XDG folders, so that no setting of the user's leaks in."""
    env = {}
    for name, sub in (("HOME", ""), ("XDG_CONFIG_HOME", ".config"),
                      ("XDG_DATA_HOME", ".local/share"), ("XDG_CACHE_HOME", ".cache"),
                      ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(home, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["GSETTINGS_BACKEND"] = "memory"
    return env


def run_steps(label, argv, field_keys, home, log_dir):
    """Starts Orca and the program on a fresh server and bus, works through STEPS; returns
    [(step, expected, phrases, ok)] and whether Orca started at all."""
    rows = []
    with XServer(dpi=96) as x, AccessibilityBus(x, enabled=True):
        orca = Orca(x, home, os.path.join(log_dir, "orca-%s.log" % label))
        try:
            # Orca greets when it is ready to listen.
            greeting, started = orca.wait_said(
                0, lambda said: any("Screen reader on" in s for s in said), 30)
            if not started:
                return rows, False
            env = x.env()
            env.update(session_env(home))
            app = x.launch(argv, env=env)
            win = x.wait_window(TITLE, timeout=30)
            # The program joins the bus after its first frame: give it the moment it takes
            # before the window takes the focus, as a person would.
            time.sleep(1.0)
            win.focus()
            for name, keys, expected, check in STEPS:
                start = len(orca.said())
                for key in (field_keys if keys == "field" else keys):
                    if key.startswith("orca+"):
                        x.key_down("Insert")
                        x.key(key[len("orca+"):])
                        x.key_up("Insert")
                    else:
                        x.key(key)
                    time.sleep(0.15)
                said, ok = orca.wait_said(start, check, STEP_TIMEOUT)
                rows.append((name, expected, said, ok))
            app.kill()
        finally:
            orca.close()
    return rows, True


def table(control, program):
    """The steps with what Orca said for each program, as Markdown."""
    def cell(said):
        return " ".join('"%s"' % s for s in said) or "(nothing)"
    out = ["| step | zenity | Tolvanex |", "|---|---|---|"]
    for i, (name, *_rest) in enumerate(STEPS):
        c = cell(control[i][2]) if i < len(control) else "-"
        p = cell(program[i][2]) if i < len(program) else "-"
        out.append("| %s | %s | %s |" % (name, c, p))
    return "\n".join(out)


def main(argv):
    if len(argv) < 2:
        print("usage: test_orca.py PROGRAM", file=sys.stderr)
        return 2
    program = os.path.abspath(argv[1])
    in_private_session(argv)
    sys.stdout.reconfigure(line_buffering=True)
    for need in (ORCA, ZENITY):
        if not os.path.exists(need):
            print("FAIL  broken environment: %s is not installed (scripts/install-deps)" % need)
            return 1
    # Orca's debug files are kept for a look after a failure, in the build folder the program
    # lies in (build/linux for build/linux/bin/Tolvanex).
    log_dir = os.path.dirname(os.path.dirname(program))
    failures = []
    home = tempfile.mkdtemp(prefix="tvx-orca-")
    try:
        t0 = time.monotonic()
        control, started = run_steps("zenity", [ZENITY, "--entry", "--title", TITLE, "--text",
                                                "Name"], ["shift+Tab", "Tab"],
                                     os.path.join(home, "zenity"), log_dir)
        broken = [r for r in control if r[1] and not r[3]]
        if not started or broken:
            why = ("Orca did not start (no 'Screen reader on.' in 30 s)" if not started else
                   "Orca did not say for zenity: " +
                   "; ".join("%s: expected %s, said %s" % (r[0], r[1], r[2] or "nothing")
                             for r in broken))
            print("FAIL  broken environment, the control failed: %s (log: %s)"
                  % (why, os.path.join(log_dir, "orca-zenity.log")))
            if control:
                print(table(control, []))
            return 1
        print("PASS  control: Orca speaks every step for zenity --entry (%.1f s)"
              % (time.monotonic() - t0))
        t1 = time.monotonic()
        result, started = run_steps("tolvanex", [program], ["Tab"],
                                    os.path.join(home, "tolvanex"), log_dir)
        if not started:
            failures.append("Orca did not start for the program's run")
        for name, expected, said, ok in result:
            if expected:
                print("%s  %s: Orca says %s%s" % ("PASS" if ok else "FAIL", name, expected,
                                                  "" if ok else " | said %s" % said))
                if not ok:
                    failures.append(name)
        print("INFO  the program's run took %.1f s" % (time.monotonic() - t1))
        print()
        print(table(control, result))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("FAIL  %d step(s): %s (log: %s)" % (len(failures), ", ".join(failures),
                                                 os.path.join(log_dir, "orca-tolvanex.log")))
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except HarnessError as e:
        print("FAIL  broken environment: %s" % e)
        sys.exit(1)
