#!/usr/bin/env python3
"""Draws kl550r.png from the same shapes as kl550r.svg, without any image library.

Run after changing the SVG: packaging/make_icon_png.py > packaging/kl550r.png
"""
import math
import struct
import sys
import zlib

SIZE = 256
SAMPLES = 4  # per axis, for smooth edges
NAVY = (0, 0, 128)
BEIGE = (0xE7, 0xE4, 0xCB)
RED = (255, 0, 0)
GREEN = (0, 128, 0)


def in_rounded_rect(x, y, left, top, width, height, radius):
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and \
        left <= x <= left + width and top <= y <= top + height


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r ** 2


def on_arc(x, y, r, half_width=5):
    cx, cy = 169, 84
    angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
    if 225 <= angle <= 315:
        return abs(math.hypot(x - cx, y - cy) - r) <= half_width
    for end in (225, 315):  # round caps
        ex = cx + r * math.cos(math.radians(end))
        ey = cy + r * math.sin(math.radians(end))
        if in_circle(x, y, ex, ey, half_width):
            return True
    return False


def colour_at(x, y):
    """The colour of the topmost shape at (x, y), or None for the transparent background."""
    if in_circle(x, y, 84, 178, 8):
        return RED
    if in_circle(x, y, 112, 178, 8):
        return GREEN
    if in_rounded_rect(x, y, 56, 148, 144, 60, 10) or 164 <= x <= 174 and 84 <= y <= 150:
        return BEIGE
    if on_arc(x, y, 28) or on_arc(x, y, 52):
        return BEIGE
    if in_rounded_rect(x, y, 16, 16, 224, 224, 40):
        return NAVY
    return None


def pixel(px, py):
    red = green = blue = alpha = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if colour:
                red, green, blue, alpha = red + colour[0], green + colour[1], blue + colour[2], alpha + 1
    if alpha == 0:
        return b"\0\0\0\0"
    return bytes((red // alpha, green // alpha, blue // alpha, 255 * alpha // SAMPLES ** 2))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
                        + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
