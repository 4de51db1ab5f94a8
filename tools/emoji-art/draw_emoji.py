#!/usr/bin/env python3
"""Draws the six built-in emoji pictures and writes them as C++ byte arrays.

Each picture is 72 x 72, drawn from simple shapes at 4 x 4 samples per pixel, stored as an
8-bit indexed PNG with a palette and a transparency chunk, not interlaced. Run from anywhere:

    python3 tools/emoji-art/draw_emoji.py

It rewrites client-backend/src/media/builtin_emoji_png.cpp; with --png DIR it also writes the
pictures as files to look at.
"""

import math
import os
import struct
import sys
import zlib

SIDE = 72
SAMPLES = 4  # per pixel along each axis

YELLOW = (0xFF, 0xCC, 0x4D)
RIM = (0xE8, 0xA3, 0x17)
BROWN = (0x66, 0x45, 0x00)
BLUE = (0x5D, 0xAD, 0xEC)
RED = (0xDD, 0x2E, 0x44)
LIGHT_RED = (0xF4, 0x71, 0x7F)
WHITE = (0xFF, 0xFF, 0xFF)
TONGUE = (0xE0, 0x55, 0x6B)
SLEEVE = (0x55, 0x88, 0xCC)
HAND_EDGE = (0xD9, 0x8A, 0x1E)


# Shapes: functions of a point (x, y) in pixel units, y downwards, true inside.
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def capsule(ax, ay, bx, by, r):
    return lambda x, y: segment_distance(x, y, ax, ay, bx, by) <= r


def arc(cx, cy, radius, start_degrees, end_degrees, width):
    """A stroke along a circle from one angle to the other (degrees, y downwards), round ends."""
    a0, a1 = math.radians(start_degrees), math.radians(end_degrees)
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (a0, a1)]

    def inside(x, y):
        angle = math.atan2(y - cy, x - cx)
        while angle < a0:
            angle += 2 * math.pi
        if angle <= a1 and abs(math.hypot(x - cx, y - cy) - radius) <= width / 2:
            return True
        return any(math.hypot(x - ex, y - ey) <= width / 2 for ex, ey in ends)

    return inside


def rounded_box(left, top, right, bottom, r):
    def inside(x, y):
        qx = min(max(x, left + r), right - r)
        qy = min(max(y, top + r), bottom - r)
        return (x - qx) ** 2 + (y - qy) ** 2 <= r * r

    return inside


def teardrop(cx, cy, r, tip_y):
    """A round drop of radius r at (cx, cy) narrowing to a point at (cx, tip_y) above it."""
    def inside(x, y):
        if disc(cx, cy, r)(x, y):
            return True
        if not tip_y <= y <= cy:
            return False
        half = r * (y - tip_y) / (cy - tip_y)
        return abs(x - cx) <= half

    return inside


def half_ellipse_below(cx, cy, rx, ry):
    e = ellipse(cx, cy, rx, ry)
    return lambda x, y: y >= cy and e(x, y)


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def heart(cx, cy, scale):
    """The curve (u^2 + v^2 - 1)^3 = u^2 v^3, its dip at (cx, cy - scale)."""
    def inside(x, y):
        u = (x - cx) / scale
        v = (cy - y) / scale
        return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0

    return inside


def face():
    return [(RIM, disc(36, 36, 34)), (YELLOW, disc(36, 36, 32))]


def eyes():
    return [(BROWN, ellipse(24.5, 28, 4, 6)), (BROWN, ellipse(47.5, 28, 4, 6))]


PICTURES = [
    ("heart", "\u2764\ufe0f", [
        (RED, heart(36, 38, 28)),
        (LIGHT_RED, ellipse(22, 22, 6, 4)),
    ]),
    ("thumbs_up", "\U0001F44D", [
        (HAND_EDGE, rounded_box(22, 30, 64, 68, 10)),
        (HAND_EDGE, capsule(33, 38, 41, 9, 9)),
        (YELLOW, capsule(33, 38, 41, 9, 7)),
        (YELLOW, rounded_box(24, 32, 62, 66, 8)),
        (HAND_EDGE, capsule(42, 41.5, 61, 41.5, 1.3)),
        (HAND_EDGE, capsule(42, 49.5, 61, 49.5, 1.3)),
        (HAND_EDGE, capsule(42, 57.5, 61, 57.5, 1.3)),
        (SLEEVE, rounded_box(6, 30, 22, 70, 3)),
    ]),
    ("tears_of_joy", "\U0001F602", face() + [
        (BROWN, arc(24, 31, 7, 200, 340, 4)),
        (BROWN, arc(48, 31, 7, 200, 340, 4)),
        (BROWN, half_ellipse_below(36, 42, 20, 19)),
        (WHITE, both(half_ellipse_below(36, 42, 17, 16), lambda x, y: y <= 47)),
        (TONGUE, both(half_ellipse_below(36, 42, 17, 16), ellipse(36, 58, 11, 6))),
        (BLUE, teardrop(10, 46, 7, 30)),
        (BLUE, teardrop(62, 46, 7, 30)),
    ]),
    ("open_mouth", "\U0001F62E", face() + eyes() + [
        (BROWN, ellipse(36, 50, 9, 11)),
    ]),
    ("crying", "\U0001F622", face() + eyes() + [
        (BROWN, arc(36, 64, 15, 220, 320, 4)),
        (BROWN, capsule(15, 19, 28, 14, 1.6)),
        (BROWN, capsule(44, 14, 57, 19, 1.6)),
        (BLUE, teardrop(20, 45, 5, 33)),
    ]),
    ("slightly_smiling", "\U0001F642", face() + eyes() + [
        (BROWN, arc(36, 28, 22, 50, 130, 4)),
    ]),
]


def draw(layers):
    """RGBA pixels: each sample takes the colour of the last layer covering it."""
    pixels = []
    step = 1 / SAMPLES
    for py in range(SIDE):
        for px in range(SIDE):
            covered, red, green, blue = 0, 0, 0, 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x, y = px + (sx + 0.5) * step, py + (sy + 0.5) * step
                    colour = None
                    for layer_colour, inside in layers:
                        if inside(x, y):
                            colour = layer_colour
                    if colour:
                        covered += 1
                        red, green, blue = red + colour[0], green + colour[1], blue + colour[2]
            if covered == 0:
                pixels.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / SAMPLES ** 2)
                pixels.append((round(red / covered), round(green / covered), round(blue / covered), alpha))
    return pixels


def palette_of(pixels):
    """At most 256 colours: the most frequent kept, the rest mapped to the nearest kept one;
    translucent entries first, so the transparency chunk stays short."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    kept = sorted(counts, key=lambda p: -counts[p])[:256]
    kept.sort(key=lambda p: (p[3] == 255, p))
    index = {p: i for i, p in enumerate(kept)}

    def nearest(p):
        if p in index:
            return index[p]
        return min(range(len(kept)), key=lambda i: sum((a - b) ** 2 for a, b in zip(kept[i], p)))

    return kept, [nearest(p) for p in pixels]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(pixels):
    palette, indices = palette_of(pixels)
    translucent = sum(1 for p in palette if p[3] != 255)
    rows = b"".join(b"\x00" + bytes(indices[y * SIDE:(y + 1) * SIDE]) for y in range(SIDE))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", bytes(c for p in palette for c in p[:3]))
            + chunk(b"tRNS", bytes(p[3] for p in palette[:translucent]))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def cpp_source(pictures):
    out = ["// Generated by tools/emoji-art/draw_emoji.py: run it again instead of editing.",
           '#include "builtin_emoji_data.hpp"',
           "",
           "namespace tirna::backend::builtin_emoji_data {",
           "namespace {",
           ""]
    for name, emoji, data in pictures:
        code_points = " ".join("U+%04X" % ord(c) for c in emoji)
        out.append("// %s (%s), %d bytes" % (emoji, code_points, len(data)))
        out.append("constexpr std::uint8_t k_%s[] = {" % name)
        for i in range(0, len(data), 16):
            out.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const std::array<common::ByteView, 6> kPictures = {")
    for name, _, _ in pictures:
        out.append("    common::ByteView(k_%s)," % name)
    out.append("};")
    out.append("")
    out.append("}  // namespace tirna::backend::builtin_emoji_data")
    return "\n".join(out) + "\n"


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    pictures = [(name, emoji, png(draw(layers))) for name, emoji, layers in PICTURES]
    target = os.path.join(root, "client-backend", "src", "media", "builtin_emoji_png.cpp")
    with open(target, "w", encoding="utf-8") as f:
        f.write(cpp_source(pictures))
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, _, data in pictures:
            with open(os.path.join(sys.argv[2], name + ".png"), "wb") as f:
                f.write(data)
    for name, emoji, data in pictures:
        print("%-17s %5d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
