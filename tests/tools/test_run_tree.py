#!/usr/bin/env python3
"""The tools as a `make run` tree has them, built in two checkouts of the same sources.

Each checkout is a copy of the tracked files at a path of its own (of different lengths);
each is configured as `make run` configures it and builds only `make run`'s targets
(`make -s run-targets`). Then:
- the resource tool, its preview and the program are byte for byte the same in both: no path
  of the checkout or its build folder is written into them;
- in the first tree `bin/tolvanex-res preview` shows the program's form under a private Xvfb
  and ends with 0 when the window is closed;
- a form unit added to the first checkout (the README's three files and one CMake line) and
  the same targets built again: the preview knows the new class (no "plain form" warning) and
  shows its window, and `tolvanex-res check` knows it too.

usage: test_run_tree.py SOURCE-DIR
The compiler cache is used when ccache is installed (the two checkouts share its entries).
Takes a minute or two with a warm cache."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import XServer, poll_until  # noqa: E402

SOURCE = os.path.abspath(sys.argv[1])
COMPARED = ("tolvanex-res", "tolvanex-preview", "Tolvanex")

UNIT_H = """#pragma once
#include "ui/Edit.h"
#include "ui/Forms.h"

namespace tvx {
class TForm7 : public TForm {
  TVX_DECLARE_CLASS(TForm7)
public:
  using TForm::TForm;
  TEdit* Edit7 = nullptr;
};
extern TForm7* Form7;
} // namespace tvx
"""
UNIT_CPP = """#include "Unit7.h"
#include "rtl/ClassRegistrar.h"

namespace tvx {
TForm7* Form7 = nullptr;
TVX_BEGIN_CLASS(TForm7, TForm).Field("Edit7", &TForm7::Edit7, TEdit::StaticClass());
TVX_END_CLASS;
TVX_REGISTER_CLASS(TForm7);
} // namespace tvx
"""
FORM_TXT = """object TForm7 Form7
  Left = 40
  Top = 30
  Caption = "Seventh"
  ClientHeight = 200
  ClientWidth = 300
  Position = Designed
  object TEdit Edit7
    Position.X = 20.0
    Position.Y = 20.0
  end
end
"""


def run(cmd, cwd, env, timeout=900):
    p = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout)
    if p.returncode != 0:
        raise SystemExit("FAIL: %s in %s exited with %d:\n%s%s"
                         % (" ".join(cmd), cwd, p.returncode, p.stdout[-3000:], p.stderr[-3000:]))
    return p.stdout


def copy_checkout(dest):
    files = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE, capture_output=True,
                           check=True).stdout.decode().split("\0")
    for f in files:
        if not f or not os.path.isfile(os.path.join(SOURCE, f)):
            continue
        os.makedirs(os.path.join(dest, os.path.dirname(f)), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, f), os.path.join(dest, f))


def build(checkout, env, targets):
    build_dir = os.path.join(checkout, "build", "linux")
    # As `make run` configures: the linux preset; GoogleTest need not be there, and the tests
    # are left out as they are without it.
    run(["cmake", "--preset", "linux", "-DTVX_BUILD_TESTS=OFF"], checkout, env)
    run(["cmake", "--build", "--preset", "linux", "-j", os.environ.get("JOBS", "3"),
         "--target", *targets], checkout, env)
    return build_dir


def main():
    root = tempfile.mkdtemp(prefix="tvx-run-tree-")
    failures = []
    try:
        env = dict(os.environ)
        if shutil.which("ccache"):
            env.update(CMAKE_CXX_COMPILER_LAUNCHER="ccache", CMAKE_C_COMPILER_LAUNCHER="ccache",
                       CCACHE_BASEDIR=root, CCACHE_NOHASHDIR="1")
        targets = subprocess.run(["make", "-s", "run-targets"], cwd=SOURCE, capture_output=True,
                                 text=True, check=True).stdout.split()
        for t in ("tolvanex-res", "tolvanex-preview"):
            if t not in targets:
                failures.append("make run does not build %s: %s" % (t, targets))
        one = os.path.join(root, "one")
        two = os.path.join(root, "a-second-checkout")
        trees = []
        for checkout in (one, two):
            copy_checkout(checkout)
            start = time.monotonic()
            trees.append(build(checkout, env, targets))
            print("built %s in %.0f s" % (checkout, time.monotonic() - start))
        for name in COMPARED:
            a, b = (open(os.path.join(t, "bin", name), "rb").read() for t in trees)
            if a != b:
                failures.append("%s differs between the two checkouts" % name)
            for t in (one, two):
                if t.encode() in a or t.encode() in b:
                    failures.append("%s holds the path %s" % (name, t))
        print("compared %s: %s" % (", ".join(COMPARED),
                                   "identical" if not failures else "different"))

        tool = os.path.join(trees[0], "bin", "tolvanex-res")
        form1 = os.path.join(one, "resources", "form", "Form1.txt")
        with XServer() as xs:
            app = xs.launch([tool, "preview", form1],
                            env={"DBUS_SESSION_BUS_ADDRESS": "disabled:"})
            win = xs.wait_window("Form1")
            win.close()
            code = app.wait_exit()
            if code != 0:
                failures.append("the preview of the make run tree exited with %d: %s"
                                % (code, app.stderr_lines()[-5:]))
        print("the make run tree's preview showed Form1")

        # A new form unit: three files and one line, then the same targets again.
        forms = os.path.join(one, "forms")
        with open(os.path.join(forms, "Unit7.h"), "w") as f:
            f.write(UNIT_H)
        with open(os.path.join(forms, "Unit7.cpp"), "w") as f:
            f.write(UNIT_CPP)
        form7 = os.path.join(one, "resources", "form", "Form7.txt")
        with open(form7, "w") as f:
            f.write(FORM_TXT)
        with open(os.path.join(one, "resources", "form", "CMakeLists.txt"), "a") as f:
            f.write("tvx_add_form(TForm7 TEXT Form7.txt UNIT Unit7.cpp)\n")
        start = time.monotonic()
        build(one, env, ["Tolvanex"])
        print("rebuilt the program with the new unit in %.0f s" % (time.monotonic() - start))
        with XServer() as xs:
            app = xs.launch([tool, "preview", form7],
                            env={"DBUS_SESSION_BUS_ADDRESS": "disabled:"})
            win = xs.wait_window("Seventh")
            poll_until(lambda: win.geometry()[2:] == (300, 200), what="the new form's size")
            win.close()
            code = app.wait_exit()
            lines = app.stderr_lines()
            if code != 0 or any("plain form" in l or "warning" in l for l in lines):
                failures.append("the preview after the new unit: exit %d, %s" % (code, lines))
        check = subprocess.run([tool, "check", form7], capture_output=True, text=True, timeout=60)
        if check.returncode != 0 or "TForm7" not in check.stdout or check.stderr:
            failures.append("check of the new form: %d %r %r"
                            % (check.returncode, check.stdout[:300], check.stderr))
        print("building the program alone rebuilt the preview and the tool with TForm7")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
