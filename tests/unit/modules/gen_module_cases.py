#!/usr/bin/env python3
"""Writes module_cases.inc: expected results of struct, binascii, zlib and hashlib calls, from the
host Python.

Each case is `<module>.<func>(*args)`, optionally followed by a method call on the result, and the
repr of the final value or "!" and the exception class. The modules' error classes (struct.error,
binascii.Error, zlib.error) are ValueError in this system, so those map to "!ValueError". Native
("@") struct formats only use items whose size and alignment are the same on the host and the
32-bit board; the others are tested by hand.

Argument encoding: ('s', text), ('b', bytes), ('i', int), ('d', float), ('n',) None, ('t', bool),
('j', text) for the value json.loads makes of the text.

Run from this directory after changing the list:  python3 gen_module_cases.py > module_cases.inc
Generated with Python 3.11.
"""
import binascii
import hashlib
import json
import struct
import sys
import zlib

S = lambda t: ("s", t)
B = lambda t: ("b", t)
I = lambda n: ("i", n)
D = lambda x: ("d", x)
N = ("n",)
T = lambda v: ("t", v)
J = lambda text: ("j", text)  # the value json.loads makes of text

GZIP = zlib.compressobj(wbits=31)
GZ_DATA = GZIP.compress(b"gzip payload " * 3) + GZIP.flush()
RAW = zlib.compressobj(wbits=-15)
RAW_DATA = RAW.compress(b"raw deflate") + RAW.flush()
BIG = bytes(range(256)) * 40
Z = zlib.compress(b"hello hello hello hello")

# (module, function, args, method, method args)
CASES = [
    # struct: sizes
    ("struct", "calcsize", [S("<bBhHiIlLqQefd?cxs")], None, []),
    ("struct", "calcsize", [S(">3s2H")], None, []),
    ("struct", "calcsize", [S("@bi")], None, []),
    ("struct", "calcsize", [S("@bh?f")], None, []),
    ("struct", "calcsize", [S("@ci")], None, []),
    ("struct", "calcsize", [S("=bi")], None, []),
    ("struct", "calcsize", [S("<5p 2x i")], None, []),
    ("struct", "calcsize", [S("")], None, []),
    ("struct", "calcsize", [S("<0s0i")], None, []),
    ("struct", "calcsize", [S("<z")], None, []),
    ("struct", "calcsize", [S("<P")], None, []),
    ("struct", "calcsize", [S("<3")], None, []),
    ("struct", "calcsize", [B(b"<hh")], None, []),
    # struct: pack
    ("struct", "pack", [S("<bBhH"), I(-1), I(255), I(-2), I(65535)], None, []),
    ("struct", "pack", [S(">iI"), I(-2), I(4000000000)], None, []),
    ("struct", "pack", [S("!lL"), I(-2147483648), I(1)], None, []),
    ("struct", "pack", [S("<qQ"), I(-9223372036854775808), I(18446744073709551615)], None, []),
    ("struct", "pack", [S(">q"), I(-2)], None, []),
    ("struct", "pack", [S("<fd"), D(1.5), D(-2.25)], None, []),
    ("struct", "pack", [S(">e"), D(1.0)], None, []),
    ("struct", "pack", [S("<eee"), D(65504.0), D(-0.0), D(5.960464477539063e-08)], None, []),
    ("struct", "pack", [S("<e"), D(1e-10)], None, []),
    ("struct", "pack", [S("<e"), D(0.333251953125)], None, []),
    ("struct", "pack", [S("<e"), D(1e6)], None, []),
    ("struct", "pack", [S("<f"), D(float("inf"))], None, []),
    ("struct", "pack", [S("<??"), T(True), I(0)], None, []),
    ("struct", "pack", [S("<?"), S("x")], None, []),
    ("struct", "pack", [S("c"), B(b"A")], None, []),
    ("struct", "pack", [S("c"), B(b"AB")], None, []),
    ("struct", "pack", [S("4s"), B(b"ab")], None, []),
    ("struct", "pack", [S("2s"), B(b"abcd")], None, []),
    ("struct", "pack", [S("s"), S("a")], None, []),
    ("struct", "pack", [S("5p"), B(b"ab")], None, []),
    ("struct", "pack", [S("3p"), B(b"abcdef")], None, []),
    ("struct", "pack", [S("<hxxh"), I(1), I(2)], None, []),
    ("struct", "pack", [S("@bi"), I(1), I(2)], None, []),
    ("struct", "pack", [S("<3h"), I(1), I(2), I(3)], None, []),
    ("struct", "pack", [S("<i"), T(True)], None, []),
    ("struct", "pack", [S("<b"), I(128)], None, []),
    ("struct", "pack", [S("<B"), I(-1)], None, []),
    ("struct", "pack", [S("<H"), I(65536)], None, []),
    ("struct", "pack", [S("<i"), I(2147483648)], None, []),
    ("struct", "pack", [S("<I"), I(-1)], None, []),
    ("struct", "pack", [S("<Q"), I(18446744073709551616)], None, []),
    ("struct", "pack", [S("<q"), I(9223372036854775808)], None, []),
    ("struct", "pack", [S("<i"), D(1.5)], None, []),
    ("struct", "pack", [S("<i"), S("1")], None, []),
    ("struct", "pack", [S("<ii"), I(1)], None, []),
    ("struct", "pack", [S("<i"), I(1), I(2)], None, []),
    ("struct", "pack", [S("<y"), I(1)], None, []),
    ("struct", "pack", [S("<n"), I(1)], None, []),
    # struct: unpack
    ("struct", "unpack", [S("<bBhH"), B(b"\xff\xff\xfe\xff\xff\xff")], None, []),
    ("struct", "unpack", [S(">iI"), B(b"\xff\xff\xff\xfe\xee\x6b\x28\x00")], None, []),
    ("struct", "unpack", [S("<qQ"), B(b"\x00" * 7 + b"\x80" + b"\xff" * 8)], None, []),
    ("struct", "unpack", [S(">q"), B(b"\x00\x00\x00\x01\x00\x00\x00\x00")], None, []),
    ("struct", "unpack", [S("<fd"), B(struct.pack("<fd", 1.5, -2.25))], None, []),
    ("struct", "unpack", [S("<eee"), B(struct.pack("<eee", 65504.0, -0.0, 0.5))], None, []),
    ("struct", "unpack", [S("<e"), B(b"\x00\x3c")], None, []),
    ("struct", "unpack", [S("<e"), B(b"\x00\x7c")], None, []),
    ("struct", "unpack", [S("<??c"), B(b"\x00\x05Z")], None, []),
    ("struct", "unpack", [S("3s2x"), B(b"abcde")], None, []),
    ("struct", "unpack", [S("5p"), B(b"\x02abcd")], None, []),
    ("struct", "unpack", [S("3p"), B(b"\x09abcd"[:3])], None, []),
    ("struct", "unpack", [S("@bi"), B(b"\x01\x00\x00\x00\x02\x00\x00\x00")], None, []),
    ("struct", "unpack", [S("<3h"), B(b"\x01\x00\x02\x00\x03\x00")], None, []),
    ("struct", "unpack", [S("<h"), B(b"\x01")], None, []),
    ("struct", "unpack", [S("<h"), B(b"\x01\x00\x00")], None, []),
    ("struct", "unpack", [S("<"), B(b"")], None, []),
    ("struct", "unpack_from", [S("<h"), B(b"\x01\x02\x03\x04"), I(2)], None, []),
    ("struct", "unpack_from", [S("<h"), B(b"\x01\x02\x03\x04")], None, []),
    ("struct", "unpack_from", [S("<h"), B(b"\x01\x02\x03\x04"), I(-2)], None, []),
    ("struct", "unpack_from", [S("<h"), B(b"\x01\x02\x03\x04"), I(3)], None, []),
    ("struct", "unpack_from", [S("<h"), B(b"\x01\x02\x03\x04"), I(5)], None, []),
    ("struct", "unpack_from", [S("<h"), B(b"\x01\x02\x03\x04"), I(-5)], None, []),
    # binascii
    ("binascii", "hexlify", [B(b"\x00\x7f\xff")], None, []),
    ("binascii", "hexlify", [B(b"")], None, []),
    ("binascii", "hexlify", [B(b"\x01\x02\x03"), S(":")], None, []),
    ("binascii", "hexlify", [B(b"\x01\x02"), B(b"-")], None, []),
    ("binascii", "hexlify", [S("ab")], None, []),
    ("binascii", "unhexlify", [B(b"007fFF")], None, []),
    ("binascii", "unhexlify", [S("0a0B")], None, []),
    ("binascii", "unhexlify", [B(b"")], None, []),
    ("binascii", "unhexlify", [B(b"abc")], None, []),
    ("binascii", "unhexlify", [B(b"zz")], None, []),
    ("binascii", "b2a_base64", [B(b"")], None, []),
    ("binascii", "b2a_base64", [B(b"f")], None, []),
    ("binascii", "b2a_base64", [B(b"fo")], None, []),
    ("binascii", "b2a_base64", [B(b"foo")], None, []),
    ("binascii", "b2a_base64", [B(b"foobar\xff\xfe")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm9vYmFy")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm9vYg==")], None, []),
    ("binascii", "a2b_base64", [S("Zm9vYmE=")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm9v\nYmFy\n")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm9vY")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm9vYg")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm9vYg=")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm9vYg==Zm9v")], None, []),
    ("binascii", "a2b_base64", [B(b"Zm=9v")], None, []),
    ("binascii", "a2b_base64", [B(b"")], None, []),
    ("binascii", "a2b_base64", [B(b"====")], None, []),
    ("binascii", "a2b_base64", [B(b"!Zm9v!")], None, []),
    ("binascii", "crc32", [B(b"hello world")], None, []),
    ("binascii", "crc32", [B(b"world"), I(binascii.crc32(b"hello "))], None, []),
    ("binascii", "crc32", [B(b"")], None, []),
    # zlib
    ("zlib", "decompress", [B(Z)], None, []),
    ("zlib", "decompress", [B(zlib.compress(BIG))], "__len__", []),
    ("zlib", "decompress", [B(zlib.compress(b""))], None, []),
    ("zlib", "decompress", [B(GZ_DATA), I(31)], None, []),
    ("zlib", "decompress", [B(GZ_DATA), I(47)], None, []),
    ("zlib", "decompress", [B(Z), I(47)], None, []),
    ("zlib", "decompress", [B(RAW_DATA), I(-15)], None, []),
    ("zlib", "decompress", [B(Z[:-6])], None, []),
    ("zlib", "decompress", [B(b"not zlib data")], None, []),
    ("zlib", "decompress", [B(Z[:2] + b"\xff" + Z[3:])], None, []),
    ("zlib", "decompress", [B(RAW_DATA)], None, []),
    ("zlib", "decompress", [B(Z), I(3)], None, []),
    ("zlib", "crc32", [B(b"abc")], None, []),
    ("zlib", "adler32", [B(b"abc")], None, []),
    ("zlib", "adler32", [B(b"c"), I(zlib.adler32(b"ab"))], None, []),
    # json: loads
    ("json", "loads", [S('1')], None, []),
    ("json", "loads", [S('-0')], None, []),
    ("json", "loads", [S('-12')], None, []),
    ("json", "loads", [S('123456789012345678901234567890')], None, []),
    ("json", "loads", [S('-123456789012345678901234567890')], None, []),
    ("json", "loads", [S('1.5')], None, []),
    ("json", "loads", [S('-2.5e3')], None, []),
    ("json", "loads", [S('1E2')], None, []),
    ("json", "loads", [S('2e-1')], None, []),
    ("json", "loads", [S('true')], None, []),
    ("json", "loads", [S('false')], None, []),
    ("json", "loads", [S('null')], None, []),
    ("json", "loads", [S(r'"a\nb\t\"\\\/\b\f\r"')], None, []),
    ("json", "loads", [S(r'"\u00e9"')], None, []),
    ("json", "loads", [S(r'"\ud83d\ude00"')], None, []),
    ("json", "loads", [S(r'"\u00e9t\u00e9"')], None, []),
    ("json", "loads", [S('"\u00e9t\u00e9"')], None, []),
    ("json", "loads", [S('[]')], None, []),
    ("json", "loads", [S('{}')], None, []),
    ("json", "loads", [S('[1, [2, [3, []]]]')], None, []),
    ("json", "loads", [S('{"a": [1, {"b": null}]}')], None, []),
    ("json", "loads", [S('  [ 1 ,\n 2 ]  ')], None, []),
    ("json", "loads", [S('{"k": 1, "k": 2}')], None, []),
    ("json", "loads", [S('NaN')], None, []),
    ("json", "loads", [S('Infinity')], None, []),
    ("json", "loads", [S('-Infinity')], None, []),
    ("json", "loads", [S('')], None, []),
    ("json", "loads", [S(' ')], None, []),
    ("json", "loads", [S('[')], None, []),
    ("json", "loads", [S(']')], None, []),
    ("json", "loads", [S('[1,]')], None, []),
    ("json", "loads", [S('[1 2]')], None, []),
    ("json", "loads", [S('{"a"}')], None, []),
    ("json", "loads", [S('{"a":1,}')], None, []),
    ("json", "loads", [S('{1:2}')], None, []),
    ("json", "loads", [S('{"a" 1}')], None, []),
    ("json", "loads", [S('01')], None, []),
    ("json", "loads", [S('-01')], None, []),
    ("json", "loads", [S('1.')], None, []),
    ("json", "loads", [S('.5')], None, []),
    ("json", "loads", [S('-')], None, []),
    ("json", "loads", [S('1e')], None, []),
    ("json", "loads", [S('1e+')], None, []),
    ("json", "loads", [S('--1')], None, []),
    ("json", "loads", [S('"abc')], None, []),
    ("json", "loads", [S(r'"\x"')], None, []),
    ("json", "loads", [S('"a\nb"')], None, []),
    ("json", "loads", [S('tru')], None, []),
    ("json", "loads", [S('nul')], None, []),
    ("json", "loads", [S('[1] x')], None, []),
    ("json", "loads", [S("'a'")], None, []),
    ("json", "loads", [S(r'"\u12"')], None, []),
    ("json", "loads", [S(r'"\u12g4"')], None, []),
    ("json", "loads", [S('{"a":1}}')], None, []),
    ("json", "loads", [S('[[]')], None, []),
    ("json", "loads", [S('None')], None, []),
    ("json", "loads", [S('"\\')], None, []),
    ("json", "loads", [S('[1,\n{"a": [true, false,null]} ]')], None, []),
    ("json", "loads", [B(b'{"x": [true]}')], None, []),
    ("json", "loads", [I(1)], None, []),
    # json: dumps
    ("json", "dumps", [J('[1, "a", null, true, false]')], None, []),
    ("json", "dumps", [J('{"k": [1.5, -2, {}]}')], None, []),
    ("json", "dumps", [J(r'"q\"uote\\ \n\t\r"')], None, []),
    ("json", "dumps", [J(r'"\u0001\u001f"')], None, []),
    ("json", "dumps", [J('123456789012345678901234567890')], None, []),
    ("json", "dumps", [J('[]')], None, []),
    ("json", "dumps", [J('{}')], None, []),
    ("json", "dumps", [J('0.5')], None, []),
    ("json", "dumps", [J('-0.25')], None, []),
    ("json", "dumps", [J('[[[[]]]]')], None, []),
    ("json", "dumps", [J('{"1": {"2": null}}')], None, []),
    ("json", "dumps", [B(b"x")], None, []),
    ("json", "dumps", [I(5)], None, []),
    ("json", "dumps", [N], None, []),
    # hashlib
    ("hashlib", "sha256", [B(b"abc")], "hexdigest", []),
    ("hashlib", "sha256", [], "hexdigest", []),
    ("hashlib", "sha256", [B(b"abc")], "digest", []),
    ("hashlib", "sha1", [B(b"abc")], "hexdigest", []),
    ("hashlib", "md5", [B(b"abc")], "hexdigest", []),
    ("hashlib", "md5", [B(b"")], "hexdigest", []),
    ("hashlib", "new", [S("sha1"), B(b"The quick brown fox jumps over the lazy dog")], "hexdigest", []),
    ("hashlib", "new", [S("sha256"), B(BIG)], "hexdigest", []),
    ("hashlib", "sha256", [S("text")], None, []),
    ("hashlib", "sha1", [], "digest_size", None),
    ("hashlib", "sha256", [], "digest_size", None),
    ("hashlib", "md5", [], "block_size", None),
    ("hashlib", "sha256", [], "name", None),
]

MODULES = {"struct": struct, "binascii": binascii, "zlib": zlib, "hashlib": hashlib, "json": json}


def py_value(arg):
    kind = arg[0]
    if kind == "j":
        return json.loads(arg[1])
    return None if kind == "n" else arg[1]


def result(module, func, args, method, margs):
    try:
        value = getattr(MODULES[module], func)(*[py_value(a) for a in args])
        if method == "__len__":
            value = len(value)
        elif method is not None:
            value = getattr(value, method)
            if margs is not None:
                value = value(*[py_value(a) for a in margs])
    except (struct.error, binascii.Error, zlib.error, json.JSONDecodeError):
        return "!ValueError"
    except Exception as e:  # noqa: BLE001 -- the class is the expected result
        return "!" + type(e).__name__
    return repr(value)


def c_bytes(data):
    out = []
    for b in data:
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def c_arg(arg):
    kind = arg[0]
    if kind == "s":
        data = arg[1].encode()
        return "{'s', %s, %d, 0, 0}" % (c_bytes(data), len(data))
    if kind == "b":
        return "{'b', %s, %d, 0, 0}" % (c_bytes(arg[1]), len(arg[1]))
    if kind == "i":
        return '{\'i\', "%d", 0, 0, 0}' % arg[1]
    if kind == "d":
        return "{'d', nullptr, 0, 0, %r}" % arg[1] if arg[1] == arg[1] and abs(arg[1]) != float("inf") \
            else "{'d', nullptr, 0, 0, %s}" % ("INFINITY" if arg[1] > 0 else "-INFINITY")
    if kind == "j":
        data = arg[1].encode()
        return "{'j', %s, %d, 0, 0}" % (c_bytes(data), len(data))
    if kind == "t":
        return "{'t', nullptr, 0, %d, 0}" % int(arg[1])
    return "{'n', nullptr, 0, 0, 0}"


def main():
    out = sys.stdout
    out.write("// Generated by tests/unit/modules/gen_module_cases.py from the host Python; do not edit.\n")
    out.write("// Fields: module, function, arguments, method (an attribute when has_call is false, \"__len__\"\n")
    out.write("// for len()), has_call, method arguments, expected repr (\"!Name\" for an exception).\n")
    for module, func, args, method, margs in CASES:
        expected = result(module, func, args, method, margs)
        out.write('{"%s", "%s", {%s}, %s, %s, {%s}, %s},\n' % (
            module, func, ", ".join(c_arg(a) for a in args),
            '"%s"' % method if method else "nullptr",
            "false" if margs is None else "true",
            ", ".join(c_arg(a) for a in (margs or [])),
            c_bytes(expected.encode())))
    sys.stderr.write("%d cases\n" % len(CASES))


if __name__ == "__main__":
    main()
