"""Writes harness images as PNG files (for the README's screenshots and for looking at failures)."""

import struct
import zlib


def write_png(path, image):
    """image: a harness Image (width, height, pixel(x, y) -> 0xRRGGBB)."""
    rows = []
    for y in range(image.height):
        row = bytearray([0])
        for x in range(image.width):
            p = image.pixel(x, y)
            row += bytes(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))
