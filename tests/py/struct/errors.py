# struct's errors: bad formats, wrong argument counts, values out of range, short buffers.
import struct


def attempt(f, *args):
    try:
        print(f(*args))
    except struct.error as e:
        # struct.error is ValueError here.
        print("error")
    except (TypeError, OverflowError) as e:
        print(type(e).__name__)


# Bad format characters and a dangling count.
for fmt in ("<z", "<3", "y", "<P"):
    attempt(struct.calcsize, fmt)
    attempt(struct.pack, fmt, 1)

# Wrong number of values.
attempt(struct.pack, "<hh", 1)
attempt(struct.pack, "<h", 1, 2)
attempt(struct.pack, "<3s2h", b"abc", 1)

# Values outside a field's range, and values of the wrong type.
for fmt, v in (("<b", 128), ("<b", -129), ("<B", -1), ("<B", 256), ("<h", 32768), ("<H", -1),
               ("<i", 2147483648), ("<I", 4294967296), ("<q", 2 ** 63), ("<Q", -1),
               ("<i", 1.5), ("<i", "1"), ("<f", "x"), ("<c", b"ab"), ("<s", "text"), ("<e", 1e6)):
    attempt(struct.pack, fmt, v)

# Buffers too short or too long.
attempt(struct.unpack, "<I", b"\x00\x00\x00")
attempt(struct.unpack, "<H", b"\x00\x00\x00")
attempt(struct.unpack_from, "<I", b"\x00" * 6, 3)
attempt(struct.unpack_from, "<I", b"\x00" * 6, 7)
attempt(struct.unpack_from, "<B", b"\x00" * 6, -7)
ba = bytearray(4)
attempt(struct.pack_into, "<I", ba, 1, 0)
attempt(struct.pack_into, "<I", b"\x00" * 4, 0, 0)
print(ba)

# The format itself must be text or bytes.
attempt(struct.calcsize, 5)
attempt(struct.unpack, "<h", "ab")
