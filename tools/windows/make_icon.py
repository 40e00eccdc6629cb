#!/usr/bin/env python3
"""Draws the program's icon (an aircraft seen from above on a sky-blue disc) into a Windows .ico
with 16, 24, 32, 48 and 64 pixel images (32-bit BMP entries) and a 256 pixel one (PNG, as Windows keeps
its large images), for the large icon views and 150-200 % display scaling.

    tools/windows/make_icon.py platform/ui/resources/skyloom.ico
"""
import struct
import sys
import zlib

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


def rows_of(size):
    """The image's rows, top down, each as BGRA bytes."""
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
    return rows


def bmp(size):
    rows = rows_of(size)
    # BMP rows run bottom-up; the AND mask is all zero (the alpha channel decides).
    xor = b''.join(reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + mask_row * size, 0, 0, 0, 0)
    return header + xor + bytes(mask_row * size)


def png(size):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = b''
    for line in rows_of(size):
        raw += b'\x00'  # no filter
        for i in range(0, len(line), 4):
            b, g, r, a = line[i:i + 4]
            raw += bytes([r, g, b, a])
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) +
            chunk(b'IEND', b''))


def main():
    sizes = [16, 24, 32, 48, 64, 256]
    images = [png(s) if s == 256 else bmp(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        # A width or height of 256 is written as 0.
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(sys.argv[1], 'wb') as fh:
        fh.write(out)


if __name__ == '__main__':
    main()
