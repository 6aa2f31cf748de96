#!/usr/bin/python3
"""Writes the seed corpus of the QR-picture target: QR-like pictures as the platform sends them
(a module grid with finder squares and a quiet zone, gray, 8 pixels a module) and as other
encoders could save them (colour, subsampled, progressive, restart intervals, arithmetic
coding, a 1-pixel and a widest-allowed picture), a truncated one and a PNG. The modules come
from a fixed seed, so the files are the same at every run.

  fuzz/make_qr_corpus.py [FOLDER]     (default fuzz/corpus/qr_picture; needs cjpeg, from
                                       Debian's libjpeg-turbo-progs)
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def qr_modules(n, seed):
    """An n x n grid of dark (True) modules: three finder squares and random data."""
    rnd = random.Random(seed)
    grid = [[rnd.random() < 0.5 for _ in range(n)] for _ in range(n)]
    for oy, ox in ((0, 0), (0, n - 7), (n - 7, 0)):
        for y in range(-1, 8):
            for x in range(-1, 8):
                yy, xx = oy + y, ox + x
                if 0 <= yy < n and 0 <= xx < n:
                    ring = max(abs(y - 3), abs(x - 3))
                    grid[yy][xx] = ring in (0, 1, 3) if y in range(7) and x in range(7) else False
    return grid


def qr_gray(n, module, quiet=4, seed=1):
    """Rows of gray bytes: the grid scaled by `module` pixels, `quiet` light modules around."""
    grid = qr_modules(n, seed)
    side = (n + 2 * quiet) * module
    rows = []
    for y in range(side):
        my = y // module - quiet
        row = bytearray(side)
        for x in range(side):
            mx = x // module - quiet
            dark = 0 <= my < n and 0 <= mx < n and grid[my][mx]
            row[x] = 0 if dark else 255
        rows.append(bytes(row))
    return side, side, rows


def tinted(width, height, rows):
    """The gray picture in colour: dark blue on cream, as a colour save would give."""
    out = []
    for row in rows:
        rgb = bytearray()
        for v in row:
            rgb += bytes((20, 30, 120)) if v < 128 else bytes((250, 245, 225))
        out.append(bytes(rgb))
    return width, height, out


def netpbm(path, width, height, rows, channels):
    with open(path, "wb") as f:
        f.write(b"P5\n" if channels == 1 else b"P6\n")
        f.write(b"%d %d\n255\n" % (width, height))
        for row in rows:
            f.write(row)


def cjpeg(src, dst, *options):
    subprocess.run(["cjpeg", *options, "-outfile", dst, src], check=True)


def png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus", "qr_picture")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        # As the platform sends it: version 3 (29 modules), 8 pixels a module, gray, quality 90.
        w, h, rows = qr_gray(29, 8)
        netpbm(os.path.join(tmp, "platform.pgm"), w, h, rows, 1)
        cjpeg(os.path.join(tmp, "platform.pgm"), os.path.join(out, "platform-v3-gray.jpg"), "-quality", "90")

        # Smaller grids keep the fuzzer's inputs short.
        w, h, rows = qr_gray(21, 2, seed=2)
        small = os.path.join(tmp, "small.pgm")
        netpbm(small, w, h, rows, 1)
        cjpeg(small, os.path.join(out, "v1-gray-optimized.jpg"), "-quality", "75", "-optimize")
        cjpeg(small, os.path.join(out, "v1-gray-progressive.jpg"), "-quality", "75", "-progressive")
        cjpeg(small, os.path.join(out, "v1-gray-restart.jpg"), "-quality", "75", "-restart", "1")
        cjpeg(small, os.path.join(out, "v1-gray-arithmetic.jpg"), "-quality", "75", "-arithmetic")
        png(os.path.join(out, "v1-gray.png"), w, h, rows)

        w, h, rows = tinted(*qr_gray(21, 2, seed=3))
        colour = os.path.join(tmp, "colour.ppm")
        netpbm(colour, w, h, rows, 3)
        cjpeg(colour, os.path.join(out, "v1-colour-420.jpg"), "-quality", "75", "-sample", "2x2")
        cjpeg(colour, os.path.join(out, "v1-colour-422-progressive.jpg"), "-quality", "75", "-sample", "2x1",
              "-progressive")
        cjpeg(colour, os.path.join(out, "v1-colour-444-rgb.jpg"), "-quality", "75", "-rgb")

        # The size edges: one pixel, and the widest picture the check lets through.
        one = os.path.join(tmp, "one.pgm")
        netpbm(one, 1, 1, [b"\0"], 1)
        cjpeg(one, os.path.join(out, "one-pixel.jpg"))
        wide = os.path.join(tmp, "wide.pgm")
        netpbm(wide, 4096, 1, [bytes(255 if (x // 64) % 2 else 0 for x in range(4096))], 1)
        cjpeg(wide, os.path.join(out, "widest.jpg"), "-quality", "50")

        # Cut in the middle of its scan: the decoder runs out of data.
        with open(os.path.join(out, "platform-v3-gray.jpg"), "rb") as f:
            whole = f.read()
        with open(os.path.join(out, "truncated.jpg"), "wb") as f:
            f.write(whole[: len(whole) * 2 // 3])


if __name__ == "__main__":
    main()
