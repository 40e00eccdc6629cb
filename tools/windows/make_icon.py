#!/usr/bin/env python3
"""Draws the program's icon (an aircraft seen from above on a sky-blue disc) into a Windows .ico
with 16, 24, 32, 48 and 64 pixel images (32-bit BMP entries).

    tools/windows/make_icon.py platform/ui/resources/skyloom.ico
"""
import struct
import sys

# The aircraft as a polygon in a 0..1 square, nose up.
PLANE = [(0.50, 0.08), (0.55, 0.14), (0.56, 0.38), (0.90, 0.56), (0.90, 0.63), (0.56, 0.53),
         (0.55, 0.76), (0.66, 0.84), (0.66, 0.89), (0.50, 0.85), (0.34, 0.89), (0.34, 0.84),
         (0.45, 0.76), (0.44, 0.53), (0.10, 0.63), (0.10, 0.56), (0.44, 0.38), (0.45, 0.14)]


def inside(poly, x, y):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def pixel(x, y):
    """BGRA of the point (0..1 square), 4x4 supersampled by the caller."""
    dx, dy = x - 0.5, y - 0.5
    if dx * dx + dy * dy > 0.49 * 0.49:
        return (0, 0, 0, 0)
    if inside(PLANE, x, y):
        return (255, 255, 255, 255)
    shade = int(40 * (y))  # a little darker towards the bottom
    return (230 - shade, 150 - shade // 2, 40, 255)


def image(size):
    rows = []
    for row in range(size):
        y0 = row
        line = b''
        for col in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    p = pixel((col + (sx + 0.5) / 4) / size, (y0 + (sy + 0.5) / 4) / size)
                    for k in range(4):
                        acc[k] += p[k] * (p[3] if k < 3 else 255)
            alpha = acc[3] // (16 * 255)
            colour = [acc[k] // max(1, acc[3] // 255) if acc[3] else 0 for k in range(3)]
            line += bytes([min(255, c) for c in colour] + [alpha])
        rows.append(line)
    # BMP rows run bottom-up; the AND mask is all zero (the alpha channel decides).
    xor = b''.join(reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + mask_row * size, 0, 0, 0, 0)
    return header + xor + bytes(mask_row * size)


def main():
    sizes = [16, 24, 32, 48, 64]
    images = [image(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(sys.argv[1], 'wb') as fh:
        fh.write(out)


if __name__ == '__main__':
    main()
