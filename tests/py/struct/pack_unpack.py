# pack, unpack, calcsize, unpack_from and pack_into over the format characters and byte orders
# that board programs use, with the round trip checked for each.
import struct

cases = [
    ("<bBhH", (-128, 255, -32768, 65535)),
    (">bBhH", (127, 0, 32767, 1)),
    ("!iI", (-2147483648, 4294967295)),
    ("=lL", (2147483647, 0)),
    ("<qQ", (-9223372036854775808, 18446744073709551615)),
    (">q", (-2,)),
    ("<?x?", (True, False)),
    ("<3s", (b"abc",)),
    ("<5s", (b"ab",)),
    ("<c2c", (b"A", b"B", b"C")),
    ("<f", (1.5,)),
    (">d", (-2.25,)),
    ("<e", (0.5,)),
    (">e", (-65504.0,)),
    ("<2hx2B", (1, -1, 2, 3)),
    ("@bi", (1, 2)),
    ("@bh?f", (1, 2, True, 0.25)),
    ("BBBB", (1, 2, 3, 4)),
    ("", ()),
    ("<0s", (b"",)),
]
for fmt, values in cases:
    data = struct.pack(fmt, *values)
    back = struct.unpack(fmt, data)
    print(fmt, struct.calcsize(fmt), data, back)

# An integer's bytes in both orders.
for fmt in ("<H", ">H", "<I", ">I", "<i", ">i"):
    print(fmt, struct.pack(fmt, 0x1234))

# Floats that are exact in single precision survive a 'f' round trip unchanged.
for v in (0.0, -0.0, 1.0, 3.5, -1024.125, 1e10, float("inf")):
    print(v, struct.unpack("<f", struct.pack("<f", v))[0])

# Booleans and integers accepted where integers are packed.
print(struct.pack("<i?", True, 5))

# unpack_from at offsets, negative offsets count from the end.
buf = bytes(range(12))
print(struct.unpack_from("<H", buf))
print(struct.unpack_from("<H", buf, 3))
print(struct.unpack_from(">I", buf, 8))
print(struct.unpack_from("<B", buf, -1))
print(struct.unpack_from("<2B", buf, offset=10))

# pack_into writes into a bytearray in place.
ba = bytearray(8)
struct.pack_into("<H", ba, 0, 0xBEEF)
struct.pack_into(">H", ba, 4, 0xBEEF)
struct.pack_into("<b", ba, -1, -1)
print(ba)

# unpack also reads from a bytearray and a memoryview.
print(struct.unpack("<I", bytearray(b"\x01\x00\x00\x00")), struct.unpack("<h", memoryview(b"\xff\xff")))

# A size 0 repeat count packs nothing; counts before 's' give its width.
print(struct.calcsize("<10s"), struct.calcsize("<10x"), struct.calcsize("<2q3h"))
