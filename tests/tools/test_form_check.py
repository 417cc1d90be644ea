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

COLOURS = ("a colour is a name such as claBlue (or the short clBlue), or x and eight "
           "hexadecimal digits, alpha first, such as xFF2060C0")

# (what, (old, new) replacement in GOOD, error?, line, column, the exact message). Each is what
# compile --check (the build), check and the preview all report, as FILE:LINE:COLUMN: error:
# (or warning:) and the message.
CASES = [
    ("unknown class", ("object TEdit Edit1", "object TEdt Edit1"), True, 4, 3,
     "EClassNotFound: Class TEdt not found; did you mean TEdit?"),
    ("unknown class, nothing near", ("object TEdit Edit1", "object TWidget Edit1"), True, 4, 3,
     "EClassNotFound: Class TWidget not found"),
    ("unknown property", ("Caption = ", "Captoin = "), True, 2, 3,
     "EReadError: Error reading Form1.Captoin: Property Captoin does not exist; "
     "did you mean Caption?"),
    ("unknown property of a nested object", ("Position.X = ", "Position.Z = "), True, 6, 5,
     "EReadError: Error reading Edit1.Position.Z: Property Z does not exist; did you mean X?"),
    ("unknown enumeration identifier", ("Position = Designed", "Position = Centre"), True, 3, 3,
     "EReadError: Position: 'Centre' is not a value of TFormPosition (Designed, Default, "
     "DefaultPosOnly, DefaultSizeOnly, ScreenCenter, DesktopCenter, MainFormCenter, "
     "OwnerFormCenter)"),
    ("misspelt enumeration identifier", ("Position = Designed", "Position = Desinged"), True,
     3, 3,
     "EReadError: Position: 'Desinged' is not a value of TFormPosition (Designed, Default, "
     "DefaultPosOnly, DefaultSizeOnly, ScreenCenter, DesktopCenter, MainFormCenter, "
     "OwnerFormCenter); did you mean Designed?"),
    ("unknown set element", ("[LongTap]", "[LongTap, TripleTap]"), True, 5, 5,
     "EReadError: Touch.InteractiveGestures: 'TripleTap' is not a value of TInteractiveGesture "
     "(Zoom, Pan, Rotate, TwoFingerTap, PressAndTap, LongTap, DoubleTap)"),
    ("misspelt colour name", ("Position.X = 160.0", "TextSettings.FontColor = claBleu"), True,
     6, 5, "EReadError: TextSettings.FontColor: 'claBleu' is not a colour (did you mean "
     "claBlue?): " + COLOURS),
    ("colour without its prefix", ("Position.X = 160.0", "TextSettings.FontColor = Blue"), True,
     6, 5, "EReadError: TextSettings.FontColor: 'Blue' is not a colour (did you mean "
     "claBlue?): " + COLOURS),
    ("colour as a string", ("Position.X = 160.0", 'TextSettings.FontColor = "blue"'), True,
     6, 5, 'EReadError: TextSettings.FontColor: the string "blue" is not a colour (did you mean '
     "claBlue?): " + COLOURS),
    ("colour written with #", ("Position.X = 160.0", "TextSettings.FontColor = #2060C0"), True,
     6, 30, "EParserError: a value expected after '=', not '#' (it starts a comment); a colour "
     "is written as a name such as claBlue or as x and eight hexadecimal digits, such as "
     "xFF2060C0"),
    ("a missing end", ("    Position.X = 160.0\n  end\n", "    Position.X = 160.0\n"), True,
     10, 1, "EParserError: 'end' expected before the end of the text: object Edit1 (TEdit), "
     "opened at line 4, is not closed"),
    ("an event naming a handler the class does not declare",
     ("Position.X = 160.0", "OnChange = Edit1Change"), True, 6, 5,
     "EReadError: Error reading Edit1.OnChange: Invalid property value; TForm1 declares no "
     "method Edit1Change"),
    ("a field's name on a component of another class",
     ("object TEdit Edit1\n    Touch.InteractiveGestures = [LongTap]\n",
      "object TRectangle Edit1\n"), True, 4, 3,
     "field TForm1.Edit1 cannot hold Edit1: it is a TRectangle, not a TEdit"),
    ("the field's component made a label",
     ("object TEdit Edit1\n    Touch.InteractiveGestures = [LongTap]\n",
      "object TLabel Edit1\n"), True, 4, 3,
     "field TForm1.Edit1 cannot hold Edit1: it is a TLabel, not a TEdit"),
    ("a fault of the text", ('Caption = "Preview"', 'Caption = "Preview'), True, 2, 13,
     "EParserError: unterminated string"),
    ("a component that fills no field",
     ("  object TStyleBook", "  object TEdit Edit2\n  end\n  object TStyleBook"), False, 8, 3,
     "component Edit2 (TEdit) fills no field: TForm1 has no published field Edit2"),
    ("a field no component fills", ("  object TStyleBook StyleBook1\n  end\n", ""), False, 1, 1,
     "field TForm1.StyleBook1 stays empty: no component is named StyleBook1"),
]


def run(args):
    p = subprocess.run([TOOL] + args, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def preview_table(text, cases):
    """The preview under a private Xvfb, following saves of each mistake: an error shows the
    bar with the line compile --check prints (also on stderr), a warning shows the form with
    the line on stderr. The bar wraps its text: the colour message takes several lines."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
    from harness import XServer, poll_until
    failures = []
    with open(text, "w") as f:
        f.write(GOOD)
    with XServer() as xs:
        app = xs.launch([TOOL, "preview", text], env={"DBUS_SESSION_BUS_ADDRESS": "disabled:"})
        xs.wait_window("Preview")
        for n, (what, (body, expected, error)) in enumerate(cases.items()):
            caption = "Case%d" % n
            before = len(app.stderr_lines())
            # First a good save under a caption of its own, so each case starts from a fresh
            # form, then the mistake.
            with open(text, "w") as f:
                f.write(GOOD.replace('"Preview"', '"%s"' % caption))
            win = xs.wait_window(caption)
            before = len(app.stderr_lines())
            with open(text, "w") as f:
                f.write(body.replace('"Preview"', '"%s"' % caption))
            want = ("preview: " + expected) if error else expected
            try:
                poll_until(lambda: want in app.stderr_lines()[before:], timeout=5,
                           what="the preview's line for %s" % what)
            except Exception:
                failures.append(f"{what}: preview\nexpected {want}\ngot "
                                f"{app.stderr_lines()[before:]}")
                continue
            if error:
                win.wait_pixel(4, 2, 0xB00020)
                bar_lines = [l for l in app.stderr_lines()[before:]
                             if l.startswith("preview: the bar shows ")]
                if "colour name" in what:
                    # Wrapped: the bar's last line is as red at the right edge as its first.
                    count = int(bar_lines[-1].split()[4]) if bar_lines else 0
                    if count < 2:
                        failures.append(f"{what}: the bar holds {count} lines: {bar_lines}")
                    else:
                        y = 4 + 20 * (count - 1) + 10
                        if win.pixel(498, y) != 0xB00020:
                            failures.append(f"{what}: no bar at row {y} of {count} lines")
        poll_until(lambda: xs.find_window(caption) is not None, what="the last form")
        xs.find_window(caption).close()
        if app.wait_exit() != 0:
            failures.append("the preview did not end with 0")
    return failures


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
        preview_lines = {}
        for what, (old, new), error, line, column, message in CASES:
            assert old in GOOD, what
            body = GOOD.replace(old, new, 1)
            kind = "error" if error else "warning"
            expected = f"{text}:{line}:{column}: {kind}: {message}"
            for strict in (False, True):
                code, _, err = compile_(body, *(["--strict"] if strict else []))
                want_fail = error or strict
                if code != (1 if want_fail else 0):
                    failures.append(f"{what} (strict={strict}): exit {code}\n{err}")
                if err.splitlines() != [expected]:
                    failures.append(f"{what}: compile --check\nexpected {expected}\ngot {err}")
                if os.path.exists(out) == want_fail:
                    failures.append(f"{what} (strict={strict}): output written = "
                                    f"{os.path.exists(out)}")
                # check: the same line, the same exit code; the objects only when it read.
                code, report, err = run(["check", text, *(["--strict"] if strict else [])])
                if code != (1 if want_fail else 0) or err.splitlines() != [expected]:
                    failures.append(f"{what} (strict={strict}): check exit {code}\n"
                                    f"expected {expected}\ngot {err}")
                if (report != "") != (not want_fail):
                    failures.append(f"{what}: check printed {report[:80]!r}")
            preview_lines[what] = (body, expected, error)
        failures += preview_table(text, preview_lines)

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

        # A misspelt handler of the example's second form, whose class declares Edit2Change:
        # the checker of that program names the one meant.
        checker = os.path.join(BUILD, "formcheck", "tvx_formcheck_TwoForms")
        if os.path.exists(checker):
            with open(os.path.join(SOURCE, "examples/TwoForms/Form2.txt")) as f:
                form2 = f.read()
            bad = os.path.join(work, "Form2.txt")
            with open(bad, "w") as f:
                f.write(form2.replace("OnChange = Edit2Change", "OnChange = Edit2Chnge"))
            line = form2[:form2.index("OnChange = Edit2Change")].count("\n") + 1
            p = subprocess.run([checker, "compile", bad, "-o", out, "--check"],
                               capture_output=True, text=True, timeout=60)
            want = (f"{bad}:{line}:5: error: EReadError: Error reading Edit2.OnChange: Invalid "
                    "property value; TForm2 declares no method Edit2Chnge; did you mean "
                    "Edit2Change?")
            if p.returncode != 1 or p.stderr.splitlines() != [want]:
                failures.append(f"misspelt handler: exit {p.returncode}\nexpected {want}\n"
                                f"got {p.stderr}")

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
