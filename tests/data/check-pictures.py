#!/usr/bin/env python3
"""Makes the README's pictures from bundled fixtures and opens them in a real browser.

usage: tests/data/check-pictures.py [--build DIR] [--update]

Each picture is drawn by the built program from a fixture, turned into a PNG
by rsvg-convert (which must say nothing), and opened in Chromium
(`chromium --headless --screenshot`): the screenshot must not be blank (a
good share of its pixels not white, several colours). --update also writes
the PNGs the README shows to docs/pictures. Exits 1 on a failure.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# (picture, program, arguments before --svg's value, after it, working directory)
PICTURES = [
    ("inspect.png", "vantrel-inspect", ["--svg"], ["tables.ts"], "inspect"),
    ("join.png", "vantrel-join", ["--svg"], ["-c", "apart_a.ts", "apart_b.ts"], "join"),
]


def png_pixels(path):
    """Width, height and rows of RGB(A) bytes of an 8-bit PNG, unfiltered."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError(f"PNG of depth {depth}, colour type {colour}")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def not_blank(path):
    width, height, channels, rows = png_pixels(path)
    colours, drawn = set(), 0
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            pixel = row[x:x + 3]
            colours.add(pixel)
            drawn += pixel != b"\xff\xff\xff"
    samples = len(rows[::4]) * len(range(0, width * channels, channels * 4))
    return drawn / samples, len(colours)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        for picture, program, before, after, folder in PICTURES:
            svg = os.path.join(scratch, picture.replace(".png", ".svg"))
            subprocess.run([os.path.join(args.build, program)] + before + [svg] + after,
                           cwd=os.path.join(HERE, folder), stdout=subprocess.DEVNULL)
            png = os.path.join(scratch, picture)
            render = subprocess.run(["rsvg-convert", svg, "-o", png], capture_output=True,
                                    text=True)
            if render.returncode != 0 or render.stderr:
                print(f"{picture}: rsvg-convert failed: {render.stderr.strip()}")
                failed = True
                continue
            shot = os.path.join(scratch, "shot-" + picture)
            subprocess.run(["timeout", "120", "chromium", "--headless", "--no-sandbox",
                            "--disable-gpu", "--hide-scrollbars", f"--screenshot={shot}",
                            "--window-size=1200,800", "file://" + svg],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not os.path.exists(shot):
                print(f"{picture}: no screenshot from chromium")
                failed = True
                continue
            share, colours = not_blank(shot)
            verdict = "drawn" if share > 0.05 and colours >= 5 else "BLANK"
            failed = failed or verdict != "drawn"
            print(f"{picture}: rendered by rsvg-convert; in chromium {share:.0%} of the pixels "
                  f"drawn in {colours} colours: {verdict}")
            if args.update:
                os.makedirs(os.path.join(ROOT, "docs", "pictures"), exist_ok=True)
                shutil.copy(png, os.path.join(ROOT, "docs", "pictures", picture))
    return 1 if failed else 0


sys.exit(main())
