# io.BytesIO: the byte stream, readinto, writes past the end, and the stream methods it shares
# with files.
import io

b = io.BytesIO(b"\x00\x01\x02\nabc\n")
print(b.read(2), b.readline(), b.readlines(), b.read(), b.tell())
b.seek(-3, 2)
print(b.read(), b.seek(1), b.read(1), b.seek(1, 1), b.read(1))

buf = bytearray(4)
b.seek(0)
print(b.readinto(buf), buf, b.readinto(bytearray(100)), b.readinto(buf))

w = io.BytesIO()
print(w.write(b"abc"), w.write(bytearray(b"de")), w.write(memoryview(b"f")), w.getvalue())
# A write beyond the end fills the gap with zero bytes.
w.seek(8)
w.write(b"Z")
print(w.getvalue(), len(w.getvalue()), w.tell())
w.seek(1)
w.write(b"--")
print(w.getvalue())
w.flush()

# Initial contents from any bytes-like object; the copy is independent of it.
src = bytearray(b"xyz")
c = io.BytesIO(src)
src[0] = 0x41
print(c.getvalue(), list(io.BytesIO(b"1\n2\n3")))

with io.BytesIO(b"q") as c:
    print(c.read())
print(c.closed)
try:
    c.read()
except ValueError:
    print("ValueError")

# A binary stream takes no text, also not from print.
for call in (lambda: io.BytesIO("text"), lambda: io.BytesIO().write("text"), lambda: io.BytesIO(5),
             lambda: print("text", file=io.BytesIO())):
    try:
        call()
    except TypeError:
        print("TypeError")
