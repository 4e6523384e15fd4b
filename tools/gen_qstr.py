#!/usr/bin/env python3
"""Generates the two read-only interned-string pools from py/qstrdefs.txt and the sources.

The first pool holds ids 0..216: id 0 (no string), id 1 (the empty string) and the [first]
section in its order. The main pool holds ids 217..1566, sorted by bytes: every name the
sources use (QK_QSTR_<name>), the [main] section, then names of the [reserve] section in
order until the pool is full. Both sizes are fixed; the build fails when the names don't fit.

Outputs:
  --ids    C++ header with the enumeration QK_QSTR_<name> = id
  --pools  C++ header with the pools' hashes, offsets and text (included by py/qstr.cpp)
  --list   every static name in id order, one per line, with \\ \\n \\r and \\xNN escapes
Files are rewritten only when their content changes, so an unchanged list rebuilds nothing.
"""

import argparse
import os
import re
import sys

FIRST_POOL_LEN = 217
MAIN_POOL_LEN = 1350
FIRST_SECTION_LEN = FIRST_POOL_LEN - 2
MAX_LEN = 255

ESCAPES = {
    "<": "lt", ">": "gt", ".": "dot", "/": "slash", "-": "dash", "*": "star", " ": "space",
    ":": "colon", "%": "percent", ",": "comma", "=": "equal", "+": "plus", "#": "hash",
    "!": "bang", "?": "question", "(": "paren_open", ")": "paren_close", "[": "bracket_open",
    "]": "bracket_close", "{": "brace_open", "}": "brace_close", "'": "squot", '"': "dquot",
    "\\": "backslash", "|": "pipe", "&": "amp", "^": "caret", "~": "tilde", "@": "at",
    "$": "dollar", ";": "semicolon",
}

SOURCE_NAME = re.compile(rb"\bQK_QSTR_([A-Za-z0-9_]*)")


def fail(msg):
    sys.stderr.write("gen_qstr.py: error: " + msg + "\n")
    sys.exit(1)


def escape_name(text):
    """The identifier spelling of a text (the part after QK_QSTR_)."""
    out = []
    for ch in text.decode("utf-8", "surrogateescape"):
        if ch.isascii() and (ch.isalnum() or ch == "_"):
            out.append(ch)
        elif ch in ESCAPES:
            out.append("_" + ESCAPES[ch] + "_")
        else:
            for b in ch.encode("utf-8", "surrogateescape"):
                out.append("_x%02X_" % b)
    return "".join(out)


def _rotl(x, r):
    return ((x << r) | (x >> (32 - r))) & 0xFFFFFFFF


def _block(k):
    return (_rotl((k * 0xCC9E2D51) & 0xFFFFFFFF, 15) * 0x1B873593) & 0xFFFFFFFF


def compute_hash(data):
    """The text hash of py/hashmix.h (qk_hash_text): little-endian words, then the tail bytes."""
    h = 0x9747B28C
    n = len(data) & ~3
    for i in range(0, n, 4):
        h = (_rotl(h ^ _block(int.from_bytes(data[i:i + 4], "little")), 13) * 5 + 0xE6546B64) & 0xFFFFFFFF
    if len(data) & 3:
        h ^= _block(int.from_bytes(data[n:], "little"))
    h ^= len(data)
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    h ^= h >> 16
    return h if h != 0 else 1


def read_defs(path):
    sections = {"first": [], "main": [], "reserve": []}
    current = None
    with open(path, "rb") as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.rstrip(b"\r\n")
            if not line.strip() or line.startswith(b"#"):
                continue
            m = re.fullmatch(rb"\[(\w+)\]", line.strip())
            if m:
                current = m.group(1).decode()
                if current not in sections:
                    fail("%s:%d: unknown section [%s]" % (path, lineno, current))
                continue
            if current is None:
                fail("%s:%d: name before the first section" % (path, lineno))
            if len(line) > MAX_LEN:
                fail("%s:%d: name longer than %d bytes" % (path, lineno, MAX_LEN))
            sections[current].append(line)
    seen = {}
    for sec in ("first", "main", "reserve"):
        for text in sections[sec]:
            if text in seen:
                fail("%s: %r is listed twice ([%s] and [%s])" % (path, text.decode(), seen[text], sec))
            seen[text] = sec
    return sections


def collect_source_names(list_file):
    names = set()
    with open(list_file) as f:
        paths = [p.strip() for p in f if p.strip()]
    for path in paths:
        try:
            with open(path, "rb") as src:
                data = src.read()
        except OSError:
            continue  # a file removed since configuration
        for m in SOURCE_NAME.finditer(data):
            names.add(m.group(1).decode())
    return names


def c_string(text):
    out = []
    for b in text:
        c = chr(b)
        if c in "\"\\":
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '\\0"'


def list_escape(text):
    out = []
    for b in text:
        if b == 0x5C:
            out.append("\\\\")
        elif b == 0x0A:
            out.append("\\n")
        elif b == 0x0D:
            out.append("\\r")
        elif b < 0x20 or b >= 0x7F:
            out.append("\\x%02x" % b)
        else:
            out.append(chr(b))
    return "".join(out)


def write_if_changed(path, content):
    try:
        with open(path, "r", newline="") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as f:
        f.write(content)
    os.replace(tmp, path)


def build_pools(defs, source_names):
    by_spelling = {}
    for sec in ("first", "main", "reserve"):
        for text in defs[sec]:
            spelling = escape_name(text)
            if spelling in by_spelling and by_spelling[spelling] != text:
                fail("%r and %r have the same spelling QK_QSTR_%s"
                     % (by_spelling[spelling].decode(), text.decode(), spelling))
            by_spelling[spelling] = text

    first = [b"", b""] + defs["first"]
    if len(defs["first"]) != FIRST_SECTION_LEN:
        fail("the [first] section must hold exactly %d names (ids 2..%d), it holds %d"
             % (FIRST_SECTION_LEN, FIRST_POOL_LEN - 1, len(defs["first"])))
    in_first = set(first[2:])

    required = set(defs["main"])
    for name in source_names:
        if name == "":
            continue  # QK_QSTR_ is the empty string, id 1
        text = by_spelling.get(name, name.encode())
        if len(text) > MAX_LEN:
            fail("QK_QSTR_%s: name longer than %d bytes" % (name, MAX_LEN))
        required.add(text)
    required -= in_first
    if len(required) > MAIN_POOL_LEN:
        fail("%d names must go into the main pool, which holds %d: remove names from the [main] "
             "section of py/qstrdefs.txt" % (len(required), MAIN_POOL_LEN))
    main = set(required)
    for text in defs["reserve"]:
        if len(main) == MAIN_POOL_LEN:
            break
        if text not in in_first:
            main.add(text)
    if len(main) < MAIN_POOL_LEN:
        fail("only %d names for the main pool of %d: add names to the [reserve] section of "
             "py/qstrdefs.txt" % (len(main), MAIN_POOL_LEN))
    return first, sorted(main)


def pool_arrays(prefix, texts):
    hashes = [compute_hash(t) for t in texts]
    offsets = [0]
    for t in texts:
        offsets.append(offsets[-1] + len(t) + 1)
    if offsets[-1] > 0xFFFF:
        fail("the %s pool's text exceeds 64 KiB" % prefix)
    lines = []
    lines.append("static const qstr_hash_t qstr_%s_hashes[%d] = {" % (prefix, len(texts)))
    for i in range(0, len(hashes), 16):
        lines.append("    " + ", ".join("%du" % h for h in hashes[i:i + 16]) + ",")
    lines.append("};")
    lines.append("static const qstr_offset_t qstr_%s_offsets[%d] = {" % (prefix, len(offsets)))
    for i in range(0, len(offsets), 12):
        lines.append("    " + ", ".join(str(o) for o in offsets[i:i + 12]) + ",")
    lines.append("};")
    lines.append("static const char qstr_%s_blob[%d] =" % (prefix, offsets[-1] + 1))
    for t in texts:
        lines.append("    " + c_string(t))
    lines.append("    ;")
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--defs", required=True)
    ap.add_argument("--sources", required=True, help="file listing the sources to scan, one per line")
    ap.add_argument("--ids", required=True)
    ap.add_argument("--pools", required=True)
    ap.add_argument("--list", required=True)
    args = ap.parse_args()

    defs = read_defs(args.defs)
    first, main_pool = build_pools(defs, collect_source_names(args.sources))
    all_texts = first + main_pool

    ids = ["// Generated by tools/gen_qstr.py from py/qstrdefs.txt and the sources. Do not edit.",
           "#pragma once", "", "enum : unsigned {", "    QK_QSTRnull = 0,", "    QK_QSTR_ = 1,"]
    for i, t in enumerate(all_texts[2:], 2):
        if i == FIRST_POOL_LEN:
            ids.append("    QK_QSTRnumber_of_first_pool = %d," % FIRST_POOL_LEN)
        ids.append("    QK_QSTR_%s = %d," % (escape_name(t), i))
    ids.append("    QK_QSTRnumber_of_static = %d," % len(all_texts))
    ids.append("};")

    pools = ["// Generated by tools/gen_qstr.py: the text of the read-only interned-string pools.",
             "// Included by py/qstr.cpp only. Do not edit.", "#pragma once", ""]
    pools += pool_arrays("first", first)
    pools.append("")
    pools += pool_arrays("main", main_pool)

    lst = [list_escape(t) for t in all_texts]

    write_if_changed(args.ids, "\n".join(ids) + "\n")
    write_if_changed(args.pools, "\n".join(pools) + "\n")
    write_if_changed(args.list, "\n".join(lst) + "\n")


if __name__ == "__main__":
    main()
