#!/usr/bin/python3
"""Every C++ file of the tree is laid out as the tree's .clang-format says.

Run as: test_format.py <source dir>. Walks the source folders (not the build folders), runs
clang-format in its checking mode over every .cpp and .h file, and fails naming each file whose
layout differs, with clang-format's own report of the first lines concerned.
"""
import os
import subprocess
import sys

FOLDERS = ["app", "bench", "examples", "forms", "framework", "resources", "streams", "styles",
           "tests", "tools"]


def sources(root):
    for folder in FOLDERS:
        for here, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(here, name)


def main():
    root = os.path.abspath(sys.argv[1])
    files = list(sources(root))
    if not files:
        print("no C++ files found under", root)
        return 1
    bad = []
    for start in range(0, len(files), 200):
        chunk = files[start:start + 200]
        run = subprocess.run(["clang-format", "--dry-run", "-Werror", *chunk], cwd=root,
                             capture_output=True, text=True)
        if run.returncode != 0:
            for line in run.stderr.splitlines():
                if ": error:" in line:
                    path = line.split(":", 1)[0]
                    if path not in bad:
                        bad.append(path)
            if not bad:
                print(run.stderr)
                return 1
    if bad:
        print("laid out unlike .clang-format (run clang-format -i on them):")
        for path in bad:
            print("  " + os.path.relpath(path, root))
        return 1
    print(f"{len(files)} files laid out as .clang-format says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
