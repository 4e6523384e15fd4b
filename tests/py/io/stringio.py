# io.StringIO: reading, writing, seeking, lines, iteration, closing and with-blocks.
import io

s = io.StringIO("line one\nline two\n\nlast")
print(repr(s.read(4)), repr(s.readline()), repr(s.readline(3)), repr(s.readline()))
print(repr(s.readline()), repr(s.readline()), repr(s.readline()), s.tell())
s.seek(0)
print(s.readlines())
s.seek(0)
print([line for line in s])
s.seek(5)
print(repr(s.read()), repr(s.read()), repr(s.read(10)))

# Writing at the end, then over the middle; getvalue ignores the position.
w = io.StringIO()
print(w.write("hello"), w.write(" world"), w.tell(), repr(w.getvalue()))
w.seek(0)
w.write("J")
print(repr(w.getvalue()), w.tell(), repr(w.read()))
w.seek(0, 2)
w.write("!")
print(repr(w.getvalue()), w.seek(0, 1), w.seek(3))

# An initial value is read from the start and overwritten by writes there.
w = io.StringIO("abcdef")
w.write("XY")
print(repr(w.getvalue()), repr(w.read()))

# Characters beyond ASCII: sizes count characters.
u = io.StringIO("\u00e9t\u00e9 \u20ac1\n\U0001f600x")
print(repr(u.read(2)), repr(u.readline(2)), repr(u.readline()), repr(u.read(1)), repr(u.read()))

# print() and readinto-free paths write through the stream.
p = io.StringIO()
print("a", 1, sep="-", end="!\n", file=p)
print(repr(p.getvalue()))

# with-blocks close; a closed stream refuses everything but close.
with io.StringIO("x") as c:
    print(c.read(), c.closed)
print(c.closed)
c.close()
for op in (c.read, c.readline, c.getvalue, c.tell, lambda: c.write("x"), lambda: c.seek(0), lambda: list(c)):
    try:
        op()
    except ValueError:
        print("ValueError")

# Bad arguments.
for call in (lambda: io.StringIO(b"bytes"), lambda: io.StringIO().write(b"x"), lambda: io.StringIO(1)):
    try:
        call()
    except TypeError:
        print("TypeError")
try:
    io.StringIO().seek(-1)
except (ValueError, OSError):
    print("negative seek refused")
