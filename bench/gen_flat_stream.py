#!/usr/bin/env python3
"""Writes a binary component stream whose root TLayout holds N TLayout children, for timing
`tolvanex-res check` on a flat tree.

    bench/gen_flat_stream.py N OUT [--unnamed]

Named children are called L0, L1, ...; with --unnamed they have empty names."""
import struct
import sys


def short(s: str) -> bytes:
    b = s.encode()
    return bytes([len(b)]) + b


def main() -> int:
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    n, out = int(args[0]), args[1]
    unnamed = "--unnamed" in sys.argv
    parts = [b"TPF0", short("TLayout"), short("Root"), b"\x00"]
    for i in range(n):
        parts.append(short("TLayout") + short("" if unnamed else f"L{i}") + b"\x00\x00")
    parts.append(b"\x00")
    with open(out, "wb") as f:
        f.write(b"".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
