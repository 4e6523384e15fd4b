#!/usr/bin/env python3
"""Build-time converter of a PCF bitmap font into the firmware's built-in terminal font.

    gen_font.py --pcf FONT.pcf.gz --output HEADER

Reads the glyphs of the printable ASCII range (0x20-0x7E) and of Latin-1 (0xA0-0xFF) from a
fixed-width PCF font (gzip-compressed or not) and writes a C++ header: one 1-bit bitmap with the
glyphs side by side as tiles (the first value of a byte in its most significant bit, rows padded to
32-bit words), the glyph size, and the code point of each tile in order.
"""

import argparse
import gzip
import struct

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_COMPRESSED_METRICS = 0x100


def read_tables(data):
    if data[:4] != b"\x01fcp":
        raise SystemExit("not a PCF font")
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = (fmt, offset)
    return tables


def endian(fmt):
    return ">" if fmt & 4 else "<"


def read_metrics(data, offset):
    (fmt,) = struct.unpack_from("<I", data, offset)
    e = endian(fmt)
    metrics = []
    if fmt & PCF_COMPRESSED_METRICS:
        (n,) = struct.unpack_from(e + "H", data, offset + 4)
        for i in range(n):
            lsb, rsb, width, ascent, descent = struct.unpack_from("5B", data, offset + 6 + 5 * i)
            metrics.append((lsb - 0x80, rsb - 0x80, width - 0x80, ascent - 0x80, descent - 0x80))
    else:
        (n,) = struct.unpack_from(e + "I", data, offset + 4)
        for i in range(n):
            metrics.append(struct.unpack_from(e + "5h", data, offset + 8 + 12 * i))
    return metrics


def read_bitmaps(data, offset):
    (fmt,) = struct.unpack_from("<I", data, offset)
    e = endian(fmt)
    (n,) = struct.unpack_from(e + "I", data, offset + 4)
    offsets = struct.unpack_from(e + "%dI" % n, data, offset + 8)
    sizes = struct.unpack_from(e + "4I", data, offset + 8 + 4 * n)
    pad = 1 << (fmt & 3)
    base = offset + 8 + 4 * n + 16
    blob = data[base:base + sizes[fmt & 3]]
    msb_bit_first = bool(fmt & 8)
    return offsets, blob, pad, msb_bit_first


def read_encodings(data, offset):
    (fmt,) = struct.unpack_from("<I", data, offset)
    e = endian(fmt)
    min_c2, max_c2, min_b1, max_b1, default = struct.unpack_from(e + "5H", data, offset + 4)
    cols = max_c2 - min_c2 + 1
    rows = max_b1 - min_b1 + 1
    indices = struct.unpack_from(e + "%dH" % (cols * rows), data, offset + 14)
    table = {}
    for b1 in range(min_b1, max_b1 + 1):
        for c2 in range(min_c2, max_c2 + 1):
            glyph = indices[(b1 - min_b1) * cols + (c2 - min_c2)]
            if glyph != 0xFFFF:
                table[(b1 << 8) | c2] = glyph
    return table


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pcf", required=True)
    ap.add_argument("--output", required=True)
    ap.add_argument("--name", default="terminal_font")
    args = ap.parse_args()
    raw = open(args.pcf, "rb").read()
    data = gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw
    tables = read_tables(data)
    metrics = read_metrics(data, tables[PCF_METRICS][1])
    offsets, blob, pad, msb_bit_first = read_bitmaps(data, tables[PCF_BITMAPS][1])
    encoding = read_encodings(data, tables[PCF_BDF_ENCODINGS][1])

    codepoints = list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))
    codepoints = [c for c in codepoints if c in encoding]
    # The cell: the widest advance and the tallest ascent + descent over the chosen glyphs.
    width = max(metrics[encoding[c]][2] for c in codepoints)
    ascent = max(metrics[encoding[c]][3] for c in codepoints)
    descent = max(metrics[encoding[c]][4] for c in codepoints)
    height = ascent + descent
    total_width = width * len(codepoints)
    pixels = [[0] * total_width for _ in range(height)]
    for tile, c in enumerate(codepoints):
        g = encoding[c]
        lsb, rsb, advance, g_ascent, g_descent = metrics[g]
        row_bytes = ((rsb - lsb + 7) // 8 + pad - 1) // pad * pad
        start = offsets[g]
        for r in range(g_ascent + g_descent):
            for col in range(rsb - lsb):
                byte = blob[start + r * row_bytes + col // 8]
                bit = (byte >> (7 - col % 8)) & 1 if msb_bit_first else (byte >> (col % 8)) & 1
                x = tile * width + lsb + col
                y = ascent - g_ascent + r
                if bit and 0 <= x - tile * width < width and 0 <= y < height:
                    pixels[y][x] = 1
    stride = (total_width + 31) // 32
    words = []
    for row in pixels:
        padded = row + [0] * (stride * 32 - total_width)
        for w in range(stride):
            byte_values = []
            for b in range(4):
                v = 0
                for bit in range(8):
                    v = (v << 1) | padded[w * 32 + b * 8 + bit]
                byte_values.append(v)
            # Bytes in memory order on a little-endian host.
            words.append(byte_values[0] | byte_values[1] << 8 | byte_values[2] << 16 | byte_values[3] << 24)
    out = []
    out.append("// Generated by tools/gen_font.py from %s; do not edit." % args.pcf.split("/")[-1])
    out.append("#pragma once")
    out.append("#include <cstdint>")
    out.append("constexpr uint16_t %s_glyph_width = %d;" % (args.name, width))
    out.append("constexpr uint16_t %s_glyph_height = %d;" % (args.name, height))
    out.append("constexpr uint16_t %s_glyph_count = %d;" % (args.name, len(codepoints)))
    out.append("constexpr uint16_t %s_bitmap_width = %d;" % (args.name, total_width))
    out.append("constexpr uint16_t %s_bitmap_stride = %d;" % (args.name, stride))
    out.append("constexpr uint16_t %s_codepoints[] = {" % args.name)
    for i in range(0, len(codepoints), 16):
        out.append("    " + ", ".join("0x%02x" % c for c in codepoints[i:i + 16]) + ",")
    out.append("};")
    out.append("inline uint32_t %s_bitmap[] = {" % args.name)
    for i in range(0, len(words), 8):
        out.append("    " + ", ".join("0x%08xu" % w for w in words[i:i + 8]) + ",")
    out.append("};")
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
