"""Runs the installed program the way the menu does and checks that it opens its window and
ends cleanly when the window is closed.

    /usr/bin/python3 tests/package/check_installed.py [/usr/share/applications/tolvanex.desktop]

The command is taken from the menu entry's Exec line and found on PATH, as a desktop finds it;
it must be the packaged /usr/bin/Tolvanex. The program runs on a private Xvfb from an empty
folder, so nothing of the source or build tree can stand in for what the package installed.
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import XServer  # noqa: E402

INSTALLED_PROGRAM = "/usr/bin/Tolvanex"


def entry_command(path):
    """The Exec line of the [Desktop Entry] group, split into words (the entry uses no field
    codes or quoting)."""
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif group == "Desktop Entry" and line.startswith("Exec="):
                return line[len("Exec="):].split()
    raise SystemExit("%s: no Exec line" % path)


def main():
    entry = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/applications/tolvanex.desktop"
    argv = entry_command(entry)
    # PATH as a desktop session has it, without any build folder in front.
    path = "/usr/local/bin:/usr/bin:/bin"
    found = shutil.which(argv[0], path=path)
    if found is None or os.path.realpath(found) != INSTALLED_PROGRAM:
        raise SystemExit("the menu entry runs %r, found as %r, not %s"
                         % (argv[0], found, INSTALLED_PROGRAM))
    argv[0] = found
    with tempfile.TemporaryDirectory() as empty, XServer() as x:
        app = x.launch(argv, env={"PATH": path}, cwd=empty)
        win = x.wait_window("Form1")
        win.close()
        code = app.wait_exit()
        if code != 0:
            raise SystemExit("%s exited with %d after its window was closed; stderr: %r"
                             % (found, code, app.stderr_lines()[-20:]))
    print("%s opened Form1 and exited with 0 after the window was closed" % found)


if __name__ == "__main__":
    main()
