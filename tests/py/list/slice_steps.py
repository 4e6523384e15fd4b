# Slices and indices across the sequence types that share the subscript helpers: any step where a
# type reads extended slices, step 1 only where it does not, and indices at and past both ends.
import array

SLICES = [(None, None, None), (1, 4, None), (None, None, 2), (None, None, -1), (5, 0, -2), (-3, None, None),
          (10, 20, None), (4, 1, None), (None, None, 3), (-1, -9, -3)]


def show(label, f):
    try:
        r = f()
    except Exception as e:
        r = type(e).__name__ + (": " + str(e) if str(e) else "")
    if isinstance(r, (bytearray, array.array, memoryview)):
        r = list(r)
    print(label, r)


def store(s, key, value):
    s[key] = value


def sequences():
    return [("list", [0, 1, 2, 3, 4, 5, 6]), ("bytes", b"abcdefg"), ("bytearray", bytearray(b"ABCDEFG")),
            ("array", array.array("h", [10, -20, 30, -40, 50, -60, 70])), ("tuple", (0, 1, 2, 3, 4, 5, 6)),
            ("memoryview", memoryview(b"0123456"))]


for name, seq in sequences():
    for a, b, c in SLICES:
        show(f"{name}[{a}:{b}:{c}]", lambda: seq[slice(a, b, c)])
    for i in (0, 6, -1, -7, 7, -8):
        show(f"{name}[{i}]", lambda: seq[i])

# Stores: step 1 everywhere that stores; another step is refused without a message.
for name, make in (("list", lambda: [0, 1, 2, 3, 4]), ("array", lambda: array.array("b", [0, 1, 2, 3, 4]))):
    s = make()
    s[1:3] = make()[:1] if name == "array" else [9]
    show(name + " store", lambda: s)
    s = make()
    del s[-1]
    s[-1] = 7
    show(name + " del and store", lambda: s)
    show(name + " store step 2", lambda: store(s, slice(None, None, 2), make()[:2]))
    show(name + " store index 9", lambda: store(s, 9, 1))
