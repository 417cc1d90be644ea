"""End-to-end harness: a private X server, a program running on it, real input, and what the
user would see.

    from harness import XServer

    with XServer(dpi=144) as x:                      # Xvfb on a free display, no window manager
        app = x.launch(["build/linux/bin/Tolvanex"])  # stdout/stderr collected line by line
        win = x.wait_window("Form1")                  # polls until the window is mapped
        print(win.geometry())                         # (x, y, width, height) in root pixels
        x.type_text("hello")                          # XTest key events
        x.key("ctrl+a")
        win.click(200, 130)                           # client coordinates, device pixels
        x.set_clipboard("text")                       # through xclip
        win.close()                                   # WM_DELETE_WINDOW, as a window manager
        assert app.wait_exit() == 0

Everything the harness starts (Xvfb, the programs, xclip) is ended when the `with` block is left,
also on failure. Waits poll with a deadline; none relies on a fixed sleep. Run it with
/usr/bin/python3 (Debian's python3-xlib).
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, XK, display as xdisplay, error as xerror
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

DEFAULT_TIMEOUT = 15.0
POLL_INTERVAL = 0.02


class HarnessError(Exception):
    """A wait ran out or the environment could not be set up."""


def _deadline(timeout):
    return time.monotonic() + (DEFAULT_TIMEOUT if timeout is None else timeout)


def poll_until(predicate, timeout=None, what="condition"):
    """Calls predicate until it returns something truthy, which is returned; raises
    HarnessError with `what` when the deadline passes."""
    end = _deadline(timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise HarnessError("timed out waiting for " + what)
        time.sleep(POLL_INTERVAL)


class Image:
    """Pixels read from the screen: rows of 0xRRGGBB values."""

    def __init__(self, width, height, data, bytes_per_line):
        self.width = width
        self.height = height
        self._data = data
        self._stride = bytes_per_line

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError("pixel (%d, %d) outside %dx%d" % (x, y, self.width, self.height))
        i = y * self._stride + x * 4
        b, g, r = self._data[i], self._data[i + 1], self._data[i + 2]
        return (r << 16) | (g << 8) | b

    def count(self, rgb):
        """How many pixels have exactly this colour."""
        return sum(1 for y in range(self.height) for x in range(self.width)
                   if self.pixel(x, y) == rgb)


class XWindow:
    """A top-level window of the private server."""

    def __init__(self, server, xwin):
        self.server = server
        self.xwin = xwin
        self.id = xwin.id

    def title(self):
        return self.server._title(self.xwin)

    def attributes(self):
        return self.xwin.get_attributes()

    def is_viewable(self):
        try:
            return self.xwin.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def exists(self):
        try:
            self.xwin.get_attributes()
            return True
        except xerror.XError:
            return False

    def geometry(self):
        """(x, y, width, height): the client area's top-left corner in root coordinates and its
        size in device pixels. Without a window manager this is also the outer frame."""
        geo = self.xwin.get_geometry()
        pos = self.server.root.translate_coords(self.xwin, 0, 0)
        return (pos.x, pos.y, geo.width, geo.height)

    def capture(self, x=0, y=0, width=None, height=None):
        """The screen's pixels over the window (client coordinates), as the user sees them,
        popups and other windows on top included."""
        wx, wy, ww, wh = self.geometry()
        width = ww - x if width is None else width
        height = wh - y if height is None else height
        return self.server.capture(wx + x, wy + y, width, height)

    def pixel(self, x, y):
        return self.capture(x, y, 1, 1).pixel(0, 0)

    def wait_pixel(self, x, y, rgb, timeout=None):
        """Waits until the pixel at client (x, y) has the colour 0xRRGGBB."""
        poll_until(lambda: self.pixel(x, y) == rgb, timeout,
                   "pixel (%d, %d) of window %#x to become %06X" % (x, y, self.id, rgb))

    def wait_geometry(self, predicate, timeout=None):
        """Waits until predicate(geometry()) holds; returns that geometry."""
        result = {}

        def check():
            g = self.geometry()
            if predicate(g):
                result["g"] = g
                return True
            return False

        poll_until(check, timeout, "the geometry of window %#x" % self.id)
        return result["g"]

    def click(self, x, y, button=1, count=1, modifiers=""):
        """Presses and releases a mouse button at client (x, y), count times (2: a double
        click), with modifier keys ("ctrl", "shift+alt") held."""
        wx, wy, _, _ = self.geometry()
        self.server.click_at(wx + x, wy + y, button, count, modifiers)

    def press(self, x, y, button=1):
        wx, wy, _, _ = self.geometry()
        self.server.move_to(wx + x, wy + y)
        self.server.button(button, True)

    def release(self, x, y, button=1):
        wx, wy, _, _ = self.geometry()
        self.server.move_to(wx + x, wy + y)
        self.server.button(button, False)

    def move_to(self, x, y):
        wx, wy, _, _ = self.geometry()
        self.server.move_to(wx + x, wy + y)

    def focus(self):
        """Gives the window the keyboard focus (what a window manager does on a click)."""
        self.xwin.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.server.d.sync()

    def has_focus(self):
        return self.server.d.get_input_focus().focus.id == self.id

    def close(self):
        """Asks the window to close the way a window manager does: a WM_DELETE_WINDOW client
        message (what the close box, Alt+F4 under a window manager, the window menu's Close and
        the taskbar's Close all send)."""
        d = self.server.d
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        ev = xevent.ClientMessage(window=self.xwin, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self.xwin.send_event(ev, event_mask=X.NoEventMask)
        d.sync()

    def __repr__(self):
        return "XWindow(%#x, %r)" % (self.id, self.title())


class App:
    """A program started on the private server."""

    def __init__(self, server, argv, env=None, cwd=None):
        self.server = server
        self.argv = list(argv)
        child_env = server.env()
        if env:
            child_env.update(env)
        self._lines = []
        self._err_lines = []
        self._cond = threading.Condition()
        self.proc = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=child_env, cwd=cwd,
                                     start_new_session=True)
        self.pid = self.proc.pid
        self._readers = [
            threading.Thread(target=self._read, args=(self.proc.stdout, self._lines), daemon=True),
            threading.Thread(target=self._read, args=(self.proc.stderr, self._err_lines),
                             daemon=True),
        ]
        for t in self._readers:
            t.start()

    def _read(self, stream, sink):
        for raw in iter(stream.readline, b""):
            with self._cond:
                sink.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        stream.close()

    # --- output ---
    def lines(self):
        """The lines written to stdout so far."""
        with self._cond:
            return list(self._lines)

    def stderr_lines(self):
        with self._cond:
            return list(self._err_lines)

    def wait_line(self, pattern, timeout=None, start=0):
        """Waits for a stdout line (from index `start` on) that matches the regular expression;
        returns the match. Fails early when the program ends without writing it."""
        rx = re.compile(pattern)
        end = _deadline(timeout)
        with self._cond:
            while True:
                for line in self._lines[start:]:
                    m = rx.search(line)
                    if m:
                        return m
                exited = self.proc.poll() is not None and not any(
                    t.is_alive() for t in self._readers)
                remaining = end - time.monotonic()
                if exited or remaining <= 0:
                    raise HarnessError("no output line matching %r (%s); stdout: %r; stderr: %r"
                                       % (pattern, "program ended" if exited else "timed out",
                                          self._lines[-20:], self._err_lines[-20:]))
                self._cond.wait(min(remaining, 0.2))

    # --- process ---
    def running(self):
        return self.proc.poll() is None

    def signal(self, signum):
        self.proc.send_signal(signum)

    def terminate(self):
        """Sends SIGTERM (what a session's end does on Linux)."""
        self.signal(signal.SIGTERM)

    def wait_exit(self, timeout=None):
        """Waits for the program to end and returns its exit code (negative: killed by that
        signal)."""
        try:
            code = self.proc.wait(DEFAULT_TIMEOUT if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("%s did not exit; stdout: %r; stderr: %r"
                               % (self.argv[0], self.lines()[-20:], self.stderr_lines()[-20:]))
        for t in self._readers:
            t.join(5)
        return code

    def cpu_ticks(self):
        """User plus system CPU time consumed so far, in clock ticks (/proc/<pid>/stat)."""
        with open("/proc/%d/stat" % self.pid) as f:
            stat = f.read()
        fields = stat[stat.rindex(")") + 2:].split()
        return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)

    def rss_kib(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def kill(self):
        if self.running():
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(5)


def wake_ups(pid):
    """Voluntary context switches of every thread of a process so far: each is one time it
    blocked and was woken again, the count an idle program keeps at zero."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


class SettingsManager:
    """xsettingsd on a private server, its settings kept in a file of its own."""

    def __init__(self, server, settings):
        import tempfile
        self.server = server
        fd, self.path = tempfile.mkstemp(prefix="tvx-xsettingsd-", suffix=".conf")
        os.close(fd)
        self._write(settings)
        self.proc = subprocess.Popen(["xsettingsd", "-c", self.path], env=server.env(),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        poll_until(lambda: server.settings_owner() != 0 or self.proc.poll() is not None,
                   what="xsettingsd to own the settings selection")
        if self.proc.poll() is not None:
            raise HarnessError("xsettingsd did not start")

    def _write(self, settings):
        with open(self.path, "w") as f:
            for name, value in settings.items():
                f.write("%s %s\n" % (name, ('"%s"' % value) if isinstance(value, str) else value))

    def update(self, settings):
        """Replaces the settings and has the manager publish them (SIGHUP reloads)."""
        self._write(settings)
        self.proc.send_signal(signal.SIGHUP)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


class TextRecorder:
    """Records the text clients draw with the X server's core text requests (PolyText8/16,
    ImageText8/16) through the RECORD extension, for windows whose text lives nowhere else (a
    message box drawn with Xlib). text_lines() gives each drawable's text as lines: the strings
    drawn on one baseline, ordered by x (a later draw at the same place replaces an earlier one),
    the lines ordered by y."""

    POLY_TEXT_8, POLY_TEXT_16, IMAGE_TEXT_8, IMAGE_TEXT_16 = 74, 75, 76, 77

    def __init__(self, server):
        from Xlib.ext import record
        self._record = record
        self._control = xdisplay.Display(server.display)
        self._data = xdisplay.Display(server.display)
        if not self._control.has_extension("RECORD"):
            raise HarnessError("the X server has no RECORD extension")
        self._context = self._control.record_create_context(0, [record.AllClients], [{
            "core_requests": (self.POLY_TEXT_8, self.IMAGE_TEXT_16), "core_replies": (0, 0),
            "ext_requests": (0, 0, 0, 0), "ext_replies": (0, 0, 0, 0),
            "delivered_events": (0, 0), "device_events": (0, 0), "errors": (0, 0),
            "client_started": False, "client_died": False}])
        self._control.sync()
        self._lock = threading.Lock()
        self._glyphs = {}  # (drawable, y) -> {x: text}
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        try:
            self._data.record_enable_context(self._context, self._on_data)
        except xerror.XError:
            pass

    def _on_data(self, reply):
        if reply.category != self._record.FromClient or reply.client_swapped:
            return
        data = bytes(reply.data)
        i = 0
        while i + 16 <= len(data):
            opcode = data[i]
            size = int.from_bytes(data[i + 2:i + 4], "little") * 4
            if size < 16:
                break
            self._parse(data[i:i + size], opcode)
            i += size

    def _parse(self, req, opcode):
        drawable = int.from_bytes(req[4:8], "little")
        x = int.from_bytes(req[12:14], "little", signed=True)
        y = int.from_bytes(req[14:16], "little", signed=True)
        wide = opcode in (self.POLY_TEXT_16, self.IMAGE_TEXT_16)

        def decode(raw):
            if not wide:
                return raw.decode("latin-1")
            return "".join(chr(raw[k] << 8 | raw[k + 1]) for k in range(0, len(raw) - 1, 2))

        pieces = []
        if opcode in (self.IMAGE_TEXT_8, self.IMAGE_TEXT_16):
            n = req[1] * (2 if wide else 1)
            pieces.append((x, decode(req[16:16 + n])))
        else:
            i = 16
            while i + 1 < len(req):
                n = req[i]
                if n == 255:  # a font shift
                    i += 5
                    continue
                x += int.from_bytes(req[i + 1:i + 2], "little", signed=True)
                width = n * (2 if wide else 1)
                if n:
                    pieces.append((x, decode(req[i + 2:i + 2 + width])))
                i += 2 + width
        with self._lock:
            line = self._glyphs.setdefault((drawable, y), {})
            for px, text in pieces:
                line[px] = text

    def text_lines(self):
        """{drawable: [line, ...]} of what was drawn so far."""
        out = {}
        with self._lock:
            for (drawable, y), line in sorted(self._glyphs.items(), key=lambda kv: kv[0][1]):
                out.setdefault(drawable, []).append("".join(t for _, t in sorted(line.items())))
        return out

    def stop(self):
        if self._context is not None:
            self._control.record_disable_context(self._context)
            self._control.sync()
            self._thread.join(5)
            self._control.record_free_context(self._context)
            self._context = None
            self._control.close()
            self._data.close()


class AccessibilityBus:
    """The desktop's accessibility bus on the D-Bus session this process runs in (start the test
    under dbus-run-session): at-spi-bus-launcher, which starts the accessibility bus and its
    registry, and the session's accessibility switch (org.a11y.Status IsEnabled). The launcher
    announces the bus on the server's root window too, as on a desktop.

        with XServer() as x, AccessibilityBus(x, enabled=True) as bus:
            bus.set_enabled(False)
    """

    LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

    def __init__(self, server, enabled=True):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise HarnessError("no D-Bus session: run under dbus-run-session")
        env = server.env()
        # The switch lives in the launcher alone (no settings daemon behind it).
        env["GSETTINGS_BACKEND"] = "memory"
        self.proc = subprocess.Popen([self.LAUNCHER, "--launch-immediately"], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            poll_until(lambda: self._has_owner() or self.proc.poll() is not None,
                       what="at-spi-bus-launcher to own org.a11y.Bus")
            if self.proc.poll() is not None:
                raise HarnessError("at-spi-bus-launcher did not start")
            self.set_enabled(enabled)
        except BaseException:
            self.close()
            raise

    @staticmethod
    def _send(*args):
        return subprocess.run(["dbus-send", "--session", "--print-reply"] + list(args),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=DEFAULT_TIMEOUT)

    def _has_owner(self):
        r = self._send("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus")
        return r.returncode == 0 and "boolean true" in r.stdout

    def set_enabled(self, on):
        """Switches the session's accessibility on or off (programs follow the change)."""
        r = self._send("--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                       "string:org.a11y.Status", "string:IsEnabled",
                       "variant:boolean:%s" % ("true" if on else "false"))
        if r.returncode != 0:
            raise HarnessError("cannot switch accessibility: %s" % r.stderr.strip())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>%s</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def in_private_session(argv, without_services=()):
    """Runs this script anew inside its own D-Bus session (dbus-run-session) unless it already
    runs in one it started; returns only inside it. `without_services`: names of activatable
    services (as their files in /usr/share/dbus-1/services are named, without ".service") the
    session's bus must not know, so that whether a client reaches one does not depend on the
    machine."""
    if os.environ.get("TVX_PRIVATE_DBUS_SESSION") == str(os.getpid()):
        return
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    bus = ["dbus-run-session"]
    config_dir = None
    if without_services:
        config_dir = tempfile.mkdtemp(prefix="tvx-bus-")
        services = os.path.join(config_dir, "services")
        os.mkdir(services)
        system = "/usr/share/dbus-1/services"
        for name in sorted(os.listdir(system)) if os.path.isdir(system) else []:
            if name.endswith(".service") and name[:-len(".service")] not in without_services:
                os.symlink(os.path.join(system, name), os.path.join(services, name))
        config = os.path.join(config_dir, "session.conf")
        with open(config, "w") as f:
            f.write(SESSION_BUS_CONFIG % services)
        bus.append("--config-file=" + config)
    # Marks the session as this run's: the shell execs the script, which keeps its process id.
    proc = subprocess.Popen(bus + ["--", "/bin/sh", "-c",
                                   'TVX_PRIVATE_DBUS_SESSION=$$ exec "$@"', "sh",
                                   sys.executable] + list(argv), env=env)
    code = proc.wait()
    if config_dir:
        shutil.rmtree(config_dir, ignore_errors=True)
    sys.exit(code)


# The session-bus address of programs run outside any session: no transport by that name
# exists, so a connection attempt fails and nothing is autolaunched.
NO_SESSION_BUS = "disabled:"


class XServer:
    """A private Xvfb without a window manager, with XTest input and a clipboard."""

    MODIFIERS = {"ctrl": "Control_L", "control": "Control_L", "shift": "Shift_L",
                 "alt": "Alt_L", "super": "Super_L"}
    KEY_ALIASES = {"enter": "Return", "esc": "Escape", "del": "Delete", "ins": "Insert",
                   "pgup": "Prior", "pgdn": "Next", "pageup": "Prior", "pagedown": "Next",
                   "backspace": "BackSpace", "apps": "Menu", "space": "space", "tab": "Tab"}
    CHAR_KEYS = {"\n": "Return", "\t": "Tab", " ": "space"}

    def __init__(self, width=1920, height=1200, depth=24, dpi=None, timeout=None):
        self.width = width
        self.height = height
        self._apps = []
        self._helpers = []
        self._managers = []
        self._recorders = []
        self._spare = None
        self._remapped = {}
        self.clipboard_error = None  # why the last get_clipboard() found no text
        self.d = None
        self.xvfb = None
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 "%dx%dx%d" % (width, height, depth), "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE, start_new_session=True)
            os.close(write_fd)
            write_fd = None
            number = self._read_display_number(read_fd, _deadline(timeout))
        except BaseException:
            if write_fd is not None:
                os.close(write_fd)
            os.close(read_fd)
            self._stop_xvfb()
            raise
        os.close(read_fd)
        self.display = ":%s" % number
        try:
            self.d = xdisplay.Display(self.display)
            if not self.d.has_extension("XTEST"):
                raise HarnessError("the X server has no XTEST extension")
            self.root = self.d.screen().root
            if dpi is not None:
                self.set_dpi(dpi)
        except BaseException:
            self.close()
            raise

    def _read_display_number(self, fd, end):
        data = b""
        while not data.endswith(b"\n"):
            remaining = end - time.monotonic()
            if remaining <= 0 or self.xvfb.poll() is not None:
                err = b""
                if self.xvfb.poll() is not None:
                    err = self.xvfb.stderr.read()
                raise HarnessError("Xvfb did not start: %s" % err.decode("utf-8", "replace"))
            ready, _, _ = select.select([fd], [], [], min(remaining, 0.5))
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    continue
                data += chunk
        return data.decode().strip()

    # --- lifetime ---
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Ends every program started here, then the server."""
        for app in self._apps:
            app.kill()
        for m in self._managers:
            m.stop()
        for r in self._recorders:
            r.stop()
        for p in self._helpers:
            if p.poll() is None:
                p.kill()
                p.wait(5)
        if self.d is not None:
            try:
                self.d.close()
            except Exception:
                pass
            self.d = None
        self._stop_xvfb()

    def _stop_xvfb(self):
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait(5)
        if self.xvfb is not None and self.xvfb.stderr:
            self.xvfb.stderr.close()

    def env(self):
        """The environment for programs on this server."""
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY", "SDL_VIDEODRIVER"):
            env.pop(name, None)
        if not env.get("DBUS_SESSION_BUS_ADDRESS"):
            # Outside a session (in_private_session) a program asking for the session bus would
            # have libdbus start one for this display (dbus-launch --autolaunch), a daemon that
            # outlives the server and costs each start its launch. An address of no known
            # transport makes the request fail at once instead.
            env["DBUS_SESSION_BUS_ADDRESS"] = NO_SESSION_BUS
        return env

    def set_dpi(self, dpi):
        """Sets Xft.dpi in the root window's resources (96 is scale 1.0, 144 is 1.5). Programs
        read it when they start."""
        subprocess.run(["xrdb", "-nocpp", "-merge"], input=("Xft.dpi:\t%s\n" % dpi).encode(),
                       env=self.env(), check=True, timeout=DEFAULT_TIMEOUT)

    def start_settings_manager(self, settings):
        """Starts xsettingsd as the desktop's settings manager with `settings` (name -> int or
        str, e.g. {"Net/CursorBlink": 0}); returns a SettingsManager whose update() changes them
        live. Waits until the manager owns its selection."""
        manager = SettingsManager(self, settings)
        self._managers.append(manager)
        return manager

    def record_text(self):
        """Starts recording the text drawn with core text requests; returns the TextRecorder."""
        recorder = TextRecorder(self)
        self._recorders.append(recorder)
        return recorder

    def settings_owner(self):
        """The window of the settings manager of screen 0, or 0 when none runs."""
        return self.d.get_selection_owner(self.d.intern_atom("_XSETTINGS_S0")) or 0

    def launch(self, argv, env=None, cwd=None):
        """Starts a program on this server; it is killed when the server closes."""
        app = App(self, argv, env, cwd)
        self._apps.append(app)
        return app

    # --- windows ---
    def _title(self, xwin):
        try:
            net = xwin.get_full_property(self.d.intern_atom("_NET_WM_NAME"),
                                         self.d.intern_atom("UTF8_STRING"))
            if net is not None and net.value:
                v = net.value
                return v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v)
            name = xwin.get_wm_name()
            if isinstance(name, bytes):
                name = name.decode("latin-1")
            return name or ""
        except xerror.XError:
            return ""

    def windows(self, viewable_only=True):
        """The top-level windows (children of the root), bottom to top."""
        out = []
        for child in self.root.query_tree().children:
            w = XWindow(self, child)
            if not viewable_only or w.is_viewable():
                out.append(w)
        return out

    def find_window(self, title):
        """The topmost viewable window with exactly this title, or None."""
        for w in reversed(self.windows()):
            if w.title() == title:
                return w
        return None

    def wait_window(self, title, timeout=None):
        """Waits until a window with this title is mapped; returns it."""
        return poll_until(lambda: self.find_window(title), timeout, "a window titled %r" % title)

    def wait_no_window(self, title, timeout=None):
        poll_until(lambda: self.find_window(title) is None, timeout,
                   "no window titled %r" % title)

    def popups(self):
        """Viewable override-redirect windows (menus, tooltips), bottom to top. A window that
        goes away while it is looked at is left out."""
        out = []
        for w in self.windows():
            try:
                if w.attributes().override_redirect:
                    out.append(w)
            except xerror.XError:
                pass
        return out

    def wait_popup(self, timeout=None):
        """Waits until a popup is mapped; returns the topmost."""
        return poll_until(lambda: (self.popups() or [None])[-1], timeout, "a popup window")

    def wait_no_popup(self, timeout=None):
        poll_until(lambda: not self.popups(), timeout, "the popups to close")

    def capture(self, x, y, width, height):
        """The screen's pixels in a rectangle of root coordinates (cut to the screen)."""
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        if x1 <= x0 or y1 <= y0:
            raise HarnessError("rectangle (%d, %d, %d, %d) lies off the screen"
                               % (x, y, width, height))
        reply = self.root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF)
        data = reply.data
        if isinstance(data, str):
            data = data.encode("latin-1")
        return Image(x1 - x0, y1 - y0, data, len(data) // (y1 - y0))

    def focused_window_id(self):
        return self.d.get_input_focus().focus.id

    # --- keyboard ---
    def _keycode_for(self, keysym):
        """(keycode, needs shift) for a keysym, mapping it onto a spare keycode when the layout
        has no key for it."""
        if keysym in self._remapped:
            return self._remapped[keysym], False
        for keycode, index in self.d.keysym_to_keycodes(keysym):
            if index in (0, 1):
                return keycode, index == 1
        if self._spare is None:
            first = self.d.display.info.min_keycode
            count = self.d.display.info.max_keycode - first + 1
            mapping = self.d.get_keyboard_mapping(first, count)
            self._spare = [first + i for i, syms in enumerate(mapping)
                           if not any(syms)][::-1]
        if not self._spare:
            raise HarnessError("no spare keycode to type keysym %#x" % keysym)
        keycode = self._spare.pop()
        # One keycode per character for the whole session: a keycode is never remapped while
        # a program may still be looking up an earlier press of it.
        self.d.change_keyboard_mapping(keycode, [(keysym, keysym)])
        self.d.sync()
        self._remapped[keysym] = keycode
        return keycode, False

    @staticmethod
    def _keysym(name):
        if len(name) == 1:
            cp = ord(name)
            sym = XK.string_to_keysym(name)
            if sym == 0:
                sym = XK.string_to_keysym(XServer.CHAR_KEYS.get(name, ""))
            if sym == 0:
                sym = cp if 0x20 <= cp <= 0x7E or 0xA0 <= cp <= 0xFF else 0x01000000 | cp
            return sym
        sym = XK.string_to_keysym(XServer.KEY_ALIASES.get(name.lower(), name))
        if sym == 0:
            raise HarnessError("unknown key name %r" % name)
        return sym

    def _fake_key(self, keycode, down):
        xtest.fake_input(self.d, X.KeyPress if down else X.KeyRelease, keycode)

    def key_down(self, name):
        keycode, _ = self._keycode_for(self._keysym(name))
        self._fake_key(keycode, True)
        self.d.sync()

    def key_up(self, name):
        keycode, _ = self._keycode_for(self._keysym(name))
        self._fake_key(keycode, False)
        self.d.sync()

    def key(self, combo, repeat=1):
        """Presses and releases a key with modifiers: "Tab", "ctrl+c", "ctrl+shift+Left",
        "alt+F4", "shift+Insert", "apps". Key names are X keysym names (or the aliases
        enter, esc, del, ins, pgup, pgdn, backspace, apps)."""
        parts = combo.split("+") if combo != "+" else ["+"]
        if combo.endswith("++"):
            parts = combo[:-2].split("+") + ["+"]
        *mods, name = parts
        mod_codes = [self._keycode_for(self._keysym(self.MODIFIERS[m.lower()]))[0] for m in mods]
        keycode, shifted = self._keycode_for(self._keysym(name))
        shift_code = self._keycode_for(XK.XK_Shift_L)[0]
        if shifted and shift_code not in mod_codes:
            mod_codes.append(shift_code)
        for _ in range(repeat):
            for code in mod_codes:
                self._fake_key(code, True)
            self._fake_key(keycode, True)
            self._fake_key(keycode, False)
            for code in reversed(mod_codes):
                self._fake_key(code, False)
        self.d.sync()

    def type_text(self, text):
        """Types text character by character (letters, digits, punctuation, line feeds as
        Return, and any other Unicode character through a spare keycode)."""
        for ch in text:
            keycode, shifted = self._keycode_for(self._keysym(ch))
            shift_code = self._keycode_for(XK.XK_Shift_L)[0] if shifted else None
            if shift_code:
                self._fake_key(shift_code, True)
            self._fake_key(keycode, True)
            self._fake_key(keycode, False)
            if shift_code:
                self._fake_key(shift_code, False)
            self.d.sync()

    # --- pointer ---
    def move_to(self, x, y):
        """Moves the pointer to root (x, y)."""
        xtest.fake_input(self.d, X.MotionNotify, x=int(x), y=int(y))
        self.d.sync()

    def button(self, button, down):
        xtest.fake_input(self.d, X.ButtonPress if down else X.ButtonRelease, button)
        self.d.sync()

    def click_at(self, x, y, button=1, count=1, modifiers=""):
        """Clicks at root (x, y)."""
        mods = [m for m in modifiers.split("+") if m]
        codes = [self._keycode_for(self._keysym(self.MODIFIERS[m.lower()]))[0] for m in mods]
        self.move_to(x, y)
        for code in codes:
            self._fake_key(code, True)
        for _ in range(count):
            xtest.fake_input(self.d, X.ButtonPress, button)
            xtest.fake_input(self.d, X.ButtonRelease, button)
        for code in reversed(codes):
            self._fake_key(code, False)
        self.d.sync()

    # --- clipboard ---
    def set_clipboard(self, text, selection="clipboard"):
        """Puts text on the clipboard. xclip keeps serving it in the background until another
        client takes the selection or the server ends."""
        data = text.encode("utf-8") if isinstance(text, str) else text
        previous = self.clipboard_owner(selection)
        p = subprocess.Popen(["xclip", "-selection", selection, "-i", "-t", "UTF8_STRING"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=self.env(), start_new_session=True)
        self._helpers.append(p)
        p.stdin.write(data)
        p.stdin.close()
        # xclip forks a child that serves the selection and then exits; wait for the owner.
        try:
            p.wait(DEFAULT_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        poll_until(lambda: self.clipboard_owner(selection) not in (None, previous), None,
                   "xclip to own the %s selection" % selection)

    def get_clipboard(self, selection="clipboard", timeout=5):
        """The clipboard's text, or None when it holds none (or its owner does not answer)."""
        try:
            r = subprocess.run(["xclip", "-selection", selection, "-o", "-t", "UTF8_STRING"],
                               stdin=subprocess.DEVNULL, capture_output=True, env=self.env(),
                               timeout=timeout)
        except subprocess.TimeoutExpired:
            self.clipboard_error = "xclip timed out"
            return None
        if r.returncode != 0:
            self.clipboard_error = r.stderr.decode("utf-8", "replace").strip()
            return None
        self.clipboard_error = None
        return r.stdout.decode("utf-8", "replace")

    def clipboard_owner(self, selection="clipboard"):
        owner = self.d.get_selection_owner(self.d.intern_atom(selection.upper()))
        owner_id = getattr(owner, "id", owner)
        return owner_id or None


def thread_wake_ups(pid):
    """Voluntary context switches of the process's first thread (the one with the window)."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    raise HarnessError("no voluntary_ctxt_switches for %d" % pid)


class Desktop:
    """A window manager (openbox) on the server, and its view of the windows: the managed
    (client) windows by title, the active one, and activation as a task bar asks for it."""

    def __init__(self, x):
        self.x = x
        self.d = x.d
        self.atom = self.d.intern_atom
        x.launch(["openbox", "--sm-disable"])
        poll_until(lambda: self.root_property("_NET_SUPPORTING_WM_CHECK"),
                   what="openbox to manage the screen")

    def root_property(self, name):
        p = self.x.root.get_full_property(self.atom(name), X.AnyPropertyType)
        return list(p.value) if p is not None else []

    def title(self, wid):
        w = self.d.create_resource_object("window", wid)
        p = w.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
        if p is not None and p.value:
            v = p.value
            return v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v)
        name = w.get_wm_name()
        return name.decode("latin-1") if isinstance(name, bytes) else (name or "")

    def client(self, title):
        """The managed window of that title (its client window, not the frame)."""
        def find():
            for wid in self.root_property("_NET_CLIENT_LIST"):
                if self.title(wid) == title:
                    return wid
            return None
        return poll_until(find, what="a managed window titled %r" % title)

    def active(self):
        v = self.root_property("_NET_ACTIVE_WINDOW")
        return v[0] if v else 0

    def activate(self, wid):
        """Asks the window manager to activate the window, as a task bar does."""
        ev = xevent.ClientMessage(window=self.d.create_resource_object("window", wid),
                                  client_type=self.atom("_NET_ACTIVE_WINDOW"),
                                  data=(32, [2, X.CurrentTime, 0, 0, 0]))
        self.x.root.send_event(ev, event_mask=X.SubstructureRedirectMask |
                               X.SubstructureNotifyMask)
        self.d.flush()
        poll_until(lambda: self.active() == wid, what="window %#x to be active" % wid)


def accent_pixels(win, scale):
    """Pixels of the focused frame image's accent colour over the program's field rectangle
    (client (165, 116), 146 x 34 logical pixels) at a display scale."""
    x0, y0 = int(165 * scale), int(116 * scale)
    img = win.capture(x0, y0, int(146 * scale), int(34 * scale))
    n = 0
    for y in range(img.height):
        for x in range(img.width):
            p = img.pixel(x, y)
            r, g, b = (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF
            if b > r + 60 and b > g + 30:
                n += 1
    return n


def caret_column(row, grey=0xE0E0E0):
    """The index of the caret in a one-pixel row across Form1's field, or None while it is not
    drawn: the first dark pixel that stands on the grey rectangle (grey one or two pixels to
    its left), so that the frame's edge and whatever shows beside the rectangle do not count."""
    for x in range(2, len(row)):
        p = row[x]
        dark = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x60
        if dark and grey in (row[x - 1], row[x - 2]):
            return x
    return None
