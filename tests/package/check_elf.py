#!/usr/bin/python3
"""The hardening of ELF files, read from their headers with readelf:

    /usr/bin/python3 tests/package/check_elf.py FILE...
    /usr/bin/python3 tests/package/check_elf.py --objects BUILD-DIR

For each FILE: position independent (an executable is ET_DYN with the PIE flag; a shared
object is ET_DYN), BIND_NOW, a GNU_RELRO segment, a GNU_STACK segment that is not executable,
no RPATH or RUNPATH. With --objects, every object file the build compiled for the shipped code
(the program, the tools, the accessibility module and the libraries they link) carries the
control-flow protection property (x86 feature IBT, SHSTK) that -fcf-protection gives: a linked
binary cannot show it on Debian 12, whose C library start files lack the property (the linker
keeps it only when every input has it), so hardening-check's "Control flow integrity" is
checked here instead. --objects also checks that the compile command of each of those objects
(compile_commands.json) has the hardening flags: hardening-check counts a binary as fortified
only when it calls a checked libc function, and a binary whose copies all have sizes the
compiler cannot know (the accessibility module's) calls none although it was built with
_FORTIFY_SOURCE=2. The stack-clash probes found in each FILE are counted in an INFO line.
Every check prints one line; the exit code is 1 when any failed.
"""

import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The source folders of the shipped code; tests and benchmarks are left out.
SHIPPED = ["app", "forms", "framework", "resources", "streams", "styles", "tools"]


def readelf(*args):
    r = subprocess.run(["readelf", "-W"] + list(args), capture_output=True, text=True,
                       env=dict(os.environ, LC_ALL="C"))
    if r.returncode != 0:
        raise SystemExit(f"readelf {' '.join(args)}: {r.stderr.strip()}")
    return r.stdout


def check_file(path):
    failures = []
    header = readelf("-h", path)
    dynamic = readelf("-d", path)
    segments = readelf("-l", path)
    kind = re.search(r"Type:\s+(\w+)", header).group(1)
    flags1 = re.search(r"\(FLAGS_1\)\s+Flags:\s*(.*)", dynamic)
    flags1 = flags1.group(1).split() if flags1 else []
    flags = re.search(r"\(FLAGS\)\s+(.*)", dynamic)
    flags = flags.group(1).split() if flags else []
    interp = "INTERP" in segments
    if kind != "DYN":
        failures.append(f"type {kind}, not position independent")
    elif interp and "PIE" not in flags1:
        failures.append("an executable without the PIE flag")
    if "BIND_NOW" not in flags and "NOW" not in flags1:
        failures.append("no BIND_NOW")
    if not re.search(r"^\s*GNU_RELRO\s", segments, re.M):
        failures.append("no GNU_RELRO segment")
    stack = re.search(r"^\s*GNU_STACK\s.*?\s(R?W?E?)\s+0x\w+$", segments, re.M)
    if not stack:
        failures.append("no GNU_STACK segment (the stack would be executable)")
    elif "E" in stack.group(1):
        failures.append("executable stack")
    for tag in ("RPATH", "RUNPATH"):
        if f"({tag})" in dynamic:
            failures.append(f"has {tag}")
    # hardening-check looks for the stack-clash probe in an order of instructions this GCC does
    # not emit (it says "unknown"); GCC 12 probes each page of a large frame with
    # `sub rsp,0x1000` and `or QWORD PTR [rsp],0x0`. Only functions with frames over a page
    # have the probe, so its count is told, not required (the compile flags are checked).
    code = subprocess.run(["objdump", "-d", "-M", "intel", "--no-show-raw-insn", path],
                          capture_output=True, text=True, env=dict(os.environ, LC_ALL="C")).stdout
    probes = len(re.findall(r"\tsub +rsp,0x1000\n[^\n]*\tor +QWORD PTR \[rsp\],0x0\n", code))
    print(f"INFO  {path}: {probes} stack-clash page probe(s)")
    what = "PIE executable" if interp else "shared object"
    print(("PASS  " if not failures else "FAIL  ") + f"{path}: {what}, BIND_NOW, RELRO, "
          "no executable stack, no RPATH" + ("" if not failures else ": " + "; ".join(failures)))
    return not failures


# The flags every compile of the shipped code has (cmake/Hardening.cmake), and an optimisation
# level, which _FORTIFY_SOURCE needs.
COMPILE_FLAGS = ["-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-fstack-clash-protection",
                 "-fcf-protection", "-Wformat", "-Werror=format-security"]


def check_compile_commands(build):
    shipped = shipped_compiles(build)
    missing = []
    for c in shipped:
        words = c.get("command", " ".join(c.get("arguments", []))).split()
        lack = [f for f in COMPILE_FLAGS if f not in words]
        if not any(re.fullmatch(r"-O[1-3s]", w) for w in words):
            lack.append("-O1 or more")
        if lack:
            missing.append(f"{c['file']} ({', '.join(lack)})")
    ok = bool(shipped) and not missing
    print(("PASS  " if ok else "FAIL  ") + f"{len(shipped)} compiles of the shipped code have "
          + " ".join(COMPILE_FLAGS) + " and optimisation" +
          ("" if ok else ": " + "; ".join(missing[:10])))
    return ok


def shipped_compiles(build):
    """The compile commands (compile_commands.json) of the shipped code's sources."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    tops = tuple(os.path.join(ROOT, top) + os.sep for top in SHIPPED)
    return [c for c in commands
            if os.path.abspath(os.path.join(c["directory"], c["file"])).startswith(tops)]


def check_objects(build):
    # The object each of those compiles writes (an object left over from a source that is gone
    # is not looked at).
    objects = []
    for c in shipped_compiles(build):
        words = c.get("command", " ".join(c.get("arguments", []))).split()
        if "-o" in words:
            objects.append(os.path.join(c["directory"], words[words.index("-o") + 1]))
    lacking = [o for o in sorted(objects)
               if not re.search(r"x86 feature: IBT, SHSTK", readelf("-n", o))]
    ok = bool(objects) and not lacking
    print(("PASS  " if ok else "FAIL  ") + f"{len(objects)} object files of the shipped code "
          "carry the IBT and SHSTK property (-fcf-protection)" +
          ("" if ok else ": lacking in " + ", ".join(lacking[:10])))
    return ok


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit(__doc__)
    if args[0] == "--objects":
        ok = all([check_objects(args[1]), check_compile_commands(args[1])])
    else:
        ok = all([check_file(p) for p in args])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
