"""Reading the board's screenshots in end-to-end tests: a small PNG decoder (zlib only) and a reader
of the display terminal's text that matches each character cell against the built-in font."""
import os
import re
import struct
import zlib

import board


def read_png(path):
    """(width, height, rows) with each row a bytes object of RGB triples (8-bit RGB PNGs only)."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat = 8, b''
    while pos < len(data):
        (n,) = struct.unpack('>I', data[pos:pos + 4])
        kind, chunk = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', chunk[:10])
            assert (depth, colour) == (8, 2), 'only 8-bit RGB'
        elif kind == b'IDAT':
            idat += chunk
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def pixel(image, x, y):
    _, _, rows = image
    return tuple(rows[y][x * 3:x * 3 + 3])


def font():
    """{cell pattern: character} from the generated font header beside the board program."""
    header = os.path.join(os.path.dirname(board.LARKSPUR), 'genhdr', 'terminal_font.h')
    text = open(header).read()
    width = int(re.search(r'glyph_width = (\d+)', text).group(1))
    height = int(re.search(r'glyph_height = (\d+)', text).group(1))
    stride = int(re.search(r'bitmap_stride = (\d+)', text).group(1))
    codes = [int(c, 16) for c in re.findall(r'0x([0-9a-f]+),', text.split('codepoints[]')[1].split('};')[0])]
    words = [int(w, 16) for w in re.findall(r'0x([0-9a-f]{8})u', text)]
    patterns = {}
    for tile, code in enumerate(codes):
        bits = []
        for y in range(height):
            for x in range(tile * width, (tile + 1) * width):
                byte = (words[y * stride + x // 32] >> (8 * ((x % 32) // 8))) & 0xff
                bits.append((byte >> (7 - x % 8)) & 1)
        patterns.setdefault(tuple(bits), chr(code))
    return width, height, patterns


def terminal_text(image, scale=1):
    """The terminal's rows as text: [status line, scroll rows...]; '~' for a cell that is no glyph.
    The grid is anchored at the bottom right of the screen, the status line at the top."""
    width, height, _ = image
    gw, gh, patterns = font()
    columns = width // (gw * scale)
    rows = height // (gh * scale)
    left = width // scale - columns * gw
    tops = [0] + [height // scale - (rows - 1) * gh + r * gh for r in range(rows - 1)]
    lines = []
    for top in tops:
        line = ''
        for col in range(columns):
            bits = []
            for y in range(gh):
                for x in range(gw):
                    r, g, b = pixel(image, (left + col * gw + x) * scale, (top + y) * scale)
                    bits.append(1 if r + g + b > 384 else 0)
            line += patterns.get(tuple(bits), '~')
        lines.append(line.rstrip())
    return lines
