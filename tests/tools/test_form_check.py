#!/usr/bin/env python3
"""Mistakes in a form's text caught when the build compiles it: `tolvanex-res compile --check`,
the command tvx_add_form runs for each form. Each mistake is reported as FILE:LINE:COLUMN with
its message; errors write no output, warnings do unless --strict. Also: `check` finds the style
container a form names the way the build makes it, from the style texts its CMakeLists.txt
lists, so the command works without -I.

usage: test_form_check.py TOLVANEX-RES SOURCE-DIR BUILD-DIR"""
import os
import shutil
import subprocess
import sys
import tempfile

TOOL, SOURCE, BUILD = sys.argv[1], sys.argv[2], sys.argv[3]

# TForm1 (the tool knows it) publishes Edit1 (TEdit) and StyleBook1 (TStyleBook).
GOOD = """object TForm1 Form1
  Caption = "Preview"
  Position = Designed
  object TEdit Edit1
    Touch.InteractiveGestures = [LongTap]
    Position.X = 160.0
  end
  object TStyleBook StyleBook1
  end
end
"""

# (what, (old, new) replacement in GOOD, error?, line, column, message fragment)
CASES = [
    ("unknown class", ("object TEdit Edit1", "object TEdt Edit1"), True, 4, 3,
     "EClassNotFound: Class TEdt not found"),
    ("unknown property", ("Caption = ", "Captoin = "), True, 2, 3,
     "Property Captoin does not exist"),
    ("unknown property of a nested object", ("Position.X = ", "Position.Z = "), True, 6, 5,
     "Property Z does not exist"),
    ("unknown enumeration identifier", ("Position = Designed", "Position = Centre"), True, 3, 3,
     "Position: 'Centre' is not a value of TFormPosition (Designed, Default, DefaultPosOnly, "
     "DefaultSizeOnly, ScreenCenter, DesktopCenter, MainFormCenter, OwnerFormCenter)"),
    ("unknown set element", ("[LongTap]", "[LongTap, TripleTap]"), True, 5, 5,
     "Touch.InteractiveGestures: 'TripleTap' is not a value of"),
    ("a field's name on a component of another class",
     ("object TEdit Edit1\n    Touch.InteractiveGestures = [LongTap]\n",
      "object TRectangle Edit1\n"), True, 4, 3,
     "field TForm1.Edit1 cannot hold Edit1: it is a TRectangle, not a TEdit"),
    ("a fault of the text", ('Caption = "Preview"', 'Caption = "Preview'), True, 2, 13,
     "EParserError: "),
    ("a component that fills no field",
     ("  object TStyleBook", "  object TEdit Edit2\n  end\n  object TStyleBook"), False, 8, 3,
     "component Edit2 (TEdit) fills no field: TForm1 has no published field Edit2"),
    ("a field no component fills", ("  object TStyleBook StyleBook1\n  end\n", ""), False, 1, 1,
     "field TForm1.StyleBook1 stays empty: no component is named StyleBook1"),
]


def run(args):
    p = subprocess.run([TOOL] + args, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def main():
    failures = []
    work = tempfile.mkdtemp(prefix="tvx-formcheck-")
    try:
        text = os.path.join(work, "Form.txt")
        out = os.path.join(work, "Form.bin")

        def compile_(body, *extra):
            with open(text, "w") as f:
                f.write(body)
            if os.path.exists(out):
                os.remove(out)
            return run(["compile", text, "-o", out, "--check", *extra])

        code, _, err = compile_(GOOD)
        if code != 0 or err or not os.path.exists(out):
            failures.append(f"good form: exit {code}, stderr {err!r}")
        for what, (old, new), error, line, column, fragment in CASES:
            assert old in GOOD, what
            body = GOOD.replace(old, new, 1)
            for strict in (False, True):
                code, _, err = compile_(body, *(["--strict"] if strict else []))
                kind = "error" if error else "warning"
                where = f"{text}:{line}:{column}: {kind}: "
                lines = [l for l in err.splitlines() if l]
                want_fail = error or strict
                if code != (1 if want_fail else 0):
                    failures.append(f"{what} (strict={strict}): exit {code}\n{err}")
                if not any(l.startswith(where) and fragment in l for l in lines):
                    failures.append(f"{what}: expected {where}...{fragment}\ngot:\n{err}")
                if len(lines) != 1:
                    failures.append(f"{what}: expected one finding, got:\n{err}")
                if os.path.exists(out) == want_fail:
                    failures.append(f"{what} (strict={strict}): output written = "
                                    f"{os.path.exists(out)}")

        # check without -I: the container Form1.txt names is made from the style texts the
        # CMakeLists.txt beside it lists, as the build makes it.
        code, out_text, err = run(["check", os.path.join(SOURCE, "resources/form/Form1.txt")])
        if code != 0 or "Edit1Style1" not in out_text:
            failures.append(f"check of the program's form without -I: exit {code}\n{err}")
        # The same for a form of one's own, in a folder of its own, with its recipe line.
        own = os.path.join(work, "own")
        os.makedirs(own)
        for name in ("Edit1Style1.txt", "Edit1Style1LabelStyle1.txt"):
            shutil.copy(os.path.join(SOURCE, "resources/form", name), own)
        with open(os.path.join(own, "Form2.txt"), "w") as f:
            f.write(GOOD.replace("  object TStyleBook StyleBook1\n  end\n",
                                 "  object TStyleBook StyleBook1\n    Styles = <\n      item\n"
                                 "        ResourcesBin = file(\"Book2.bin\")\n      end\n"
                                 "    >\n  end\n"))
        with open(os.path.join(own, "CMakeLists.txt"), "w") as f:
            f.write("# the form's line\ntvx_add_form(TForm1 TEXT Form2.txt UNIT Unit2.cpp\n"
                    "             STYLES Book2.bin Edit1Style1.txt   # its two styles\n"
                    "                    Edit1Style1LabelStyle1.txt)\n")
        code, out_text, err = run(["check", os.path.join(own, "Form2.txt")])
        if code != 0 or "item 0: 2 styles" not in out_text:
            failures.append(f"check with a recipe line: exit {code}\n{out_text}\n{err}")
        os.remove(os.path.join(own, "CMakeLists.txt"))
        code, _, err = run(["check", os.path.join(own, "Form2.txt")])
        if code != 1 or "File 'Book2.bin' not found" not in err:
            failures.append(f"check without the recipe: exit {code}\n{err}")

        # The build compiles its forms with the check (and a program's own forms with a checker
        # that holds that program's classes).
        with open(os.path.join(BUILD, "build.ninja")) as f:
            ninja = f.read()
        for form in ("resources/form/Form1.txt", "examples/TwoForms/Form2.txt"):
            if not any(form in l and " compile " in l and "--check" in l
                       for l in ninja.splitlines()):
                failures.append(f"the build compiles {form} without --check")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
