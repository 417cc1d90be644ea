#!/usr/bin/env python3
"""Inputs and outputs that are not what a file name suggests, given to `tolvanex-res`: a FIFO
that nobody writes (as any command's input and as a file a text takes in), a device, a folder,
and links planted where the output goes. Each bad input is refused at once (well within the
time limit) with one error line naming the reason and exit code 1; a pipe that has a writer is
read; an output is made as a new file and renamed over the target, so a link at the old
temporary name or at the target is never written through.

usage: test_bad_files.py TOLVANEX-RES SOURCE-DIR"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

TOOL, SOURCE = sys.argv[1], sys.argv[2]
STYLE = os.path.join(SOURCE, "resources", "form", "Edit1Style1.txt")
# Far beyond what refusing a file takes, far below what a hang would reach.
TIME_LIMIT = 5.0


def run(args, cwd, **kw):
    t = time.monotonic()
    p = subprocess.run([TOOL] + args, capture_output=True, text=True, timeout=TIME_LIMIT * 4,
                       cwd=cwd, **kw)
    return p.returncode, p.stderr, time.monotonic() - t


class BadFilesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-badfiles-")
        self.fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(self.fifo)
        os.mkdir(os.path.join(self.dir, "folder"))
        # A style container the text takes in, made by the recipe beside it from a FIFO.
        with open(os.path.join(self.dir, "uses_fifo.txt"), "w") as f:
            f.write('object TStyleBook StyleBook1\n  ResourcesBin = file("Book.bin")\nend\n')
        with open(os.path.join(self.dir, "CMakeLists.txt"), "w") as f:
            f.write("tvx_add_form(TEXT uses_fifo.txt STYLES Book.bin fifo)\n")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir])

    def test_bad_inputs_are_refused_at_once(self):
        fifo = 'Cannot open file "fifo": it is a pipe that nobody writes'
        # (case, arguments, the one error line)
        cases = [
            ("dump of a FIFO", ["dump", "fifo"], "EFOpenError: " + fifo),
            ("check of a FIFO", ["check", "fifo"], "EFOpenError: " + fifo),
            ("compile of a FIFO", ["compile", "fifo", "-o", "out.bin"], "EFOpenError: " + fifo),
            ("compile --check of a FIFO", ["compile", "fifo", "-o", "out.bin", "--check"],
             "EFOpenError: " + fifo),
            ("container of a FIFO", ["container", "-o", "out.bin", "fifo"],
             "EFOpenError: " + fifo),
            ("a FIFO a style recipe names", ["compile", "uses_fifo.txt", "-o", "out.bin"],
             'EParserError: Line 2, column 23: Cannot open file "./fifo": it is a pipe that '
             'nobody writes'),
            ("a device", ["dump", "/dev/zero"],
             'EFOpenError: Cannot open file "/dev/zero": it is a device, not a file'),
            ("a folder", ["dump", "folder"],
             'EFOpenError: Cannot open file "folder": it is a folder'),
        ]
        for name, args, line in cases:
            with self.subTest(name):
                code, err, took = run(args, self.dir)
                self.assertLess(took, TIME_LIMIT, f"{name}: took {took:.1f} s")
                self.assertEqual(code, 1, err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertEqual(lines[0], line)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "out.bin")))
        self.assertEqual(sorted(os.listdir(self.dir)), ["CMakeLists.txt", "fifo", "folder", "uses_fifo.txt"],
                         "a refused input left files behind")

    def test_a_pipe_with_a_writer_is_read(self):
        r, w = os.pipe()
        with open(STYLE, "rb") as f:
            style = f.read()
        writer = subprocess.Popen(["cat", STYLE], stdout=w)
        os.close(w)
        try:
            code, err, took = run(["compile", f"/dev/fd/{r}", "-o", "out.bin"], self.dir,
                                  pass_fds=(r,))
        finally:
            os.close(r)
            writer.wait(10)
        self.assertEqual(code, 0, err)
        code, err, _ = run(["compile", STYLE, "-o", "direct.bin"], self.dir)
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.dir, "out.bin"), "rb") as a, \
                open(os.path.join(self.dir, "direct.bin"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertGreater(len(style), 0)

    def test_links_in_the_way_of_the_output_are_not_written_through(self):
        victim = os.path.join(self.dir, "victim")
        with open(victim, "w") as f:
            f.write("victim\n")
        cases = [
            # (case, where the link lies)
            ("a link at the old temporary name", "out.bin.tmp"),
            ("a link at the target", "out.bin"),
        ]
        for name, link in cases:
            with self.subTest(name):
                for leftover in ("out.bin", "out.bin.tmp"):
                    if os.path.lexists(os.path.join(self.dir, leftover)):
                        os.unlink(os.path.join(self.dir, leftover))
                os.symlink("victim", os.path.join(self.dir, link))
                code, err, took = run(["compile", STYLE, "-o", "out.bin"], self.dir)
                self.assertEqual(code, 0, err)
                self.assertLess(took, TIME_LIMIT)
                with open(victim) as f:
                    self.assertEqual(f.read(), "victim\n", f"{name}: the link was written through")
                out = os.path.join(self.dir, "out.bin")
                self.assertFalse(os.path.islink(out), f"{name}: the output is still a link")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(4), b"TPF0")
                if link != "out.bin":
                    self.assertEqual(os.readlink(os.path.join(self.dir, link)), "victim")
                # Nothing but what was there, and the output, is left in the folder.
                left = sorted(os.listdir(self.dir))
                expected = sorted({"CMakeLists.txt", "fifo", "folder", "uses_fifo.txt", "victim", "out.bin", link})
                self.assertEqual(left, expected)
                # The output has the mode a new file gets, not the temporary file's 0600.
                mask = os.umask(0)
                os.umask(mask)
                self.assertEqual(os.stat(out).st_mode & 0o777, 0o666 & ~mask)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
