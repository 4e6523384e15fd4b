# array.array: typed arrays of every element type, from values or raw bytes, with the sequence and
# buffer operations they share with bytearray.
from array import array

a = array("i", [1, 2, 3])
print(a, len(a), a[0], a[-1], a[1:], list(a), a.typecode, a.itemsize, 2 in a, 9 in a, bool(a), bool(array("i")))
a.append(4)
a.extend([5, 6])
a.extend(array("i", [7]))
print(a, sum(a), max(a), [x * 2 for x in a])
a[0] = 100
a[-1] = -7
print(a, a == array("i", [100, 2, 3, 4, 5, 6, -7]), a == array("i", [1]), a + array("i", [8]), array("h", [1, 2]) * 2)
b = a
a += array("i", [9])
print(a is b, len(a))

# Every element type: sizes, value ranges, reading back.
for code, values in (("b", [-128, 127]), ("B", [0, 255]), ("h", [-32768, 32767]), ("H", [0, 65535]),
                     ("i", [-2 ** 31, 2 ** 31 - 1]), ("I", [0, 2 ** 32 - 1]), ("l", [-5, 5]), ("L", [7]),
                     ("q", [-2 ** 63, 2 ** 40]), ("Q", [2 ** 64 - 1]), ("f", [1.5, -2.25]), ("d", [0.1, 1e30])):
    arr = array(code, values)
    print(code, arr.itemsize, arr, list(arr) == values, len(bytes(arr)))

# Raw bytes in and out, little-endian.
print(array("h", b"\x01\x00\xff\xff"), array("I", bytearray(b"\x01\x00\x00\x00")), bytes(array("h", [1, 2])), array("B", b""))
m = memoryview(array("i", [1, 2, 3]))
print(len(m), m[1], list(m))
s = array("B", [1, 2, 3])
s[1:2] = array("B", [9, 9])
print(s, s[::-1] if False else list(reversed(s)))

for code, init in (("z", []), ("ii", []), ("", []), ("h", b"\x01"), ("i", ["x"]), ("i", 5)):
    try:
        print(array(code, init))
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
for call in (lambda: array("i", [1]) + [2], lambda: array("i", [1]) + array("h", [1]), lambda: array("i")[0], lambda: array(), lambda: array("i", [], 1)):
    try:
        call()
    except (TypeError, IndexError) as e:
        print(type(e).__name__, e)

# List-like editing and conversion, for one-byte, two-byte, four-byte and float elements.
for code, values in (("b", [5, -3, 7, -3]), ("H", [500, 2, 65535, 2]), ("i", [-70000, 4, 2**31 - 1, 4]),
                     ("f", [1.5, -0.25, 8.0, -0.25])):
    a = array(code, values)
    second = values[1]
    print(code, a.count(second), a.index(second), a.pop(), a.pop(0), a.tolist())
    a.insert(0, values[2])
    a.insert(-1, values[0])
    a.insert(100, values[3])
    a.reverse()
    print(a.tolist(), len(a))
    a.remove(values[2])
    print(a.tolist(), list(array(code, a.tobytes())) == a.tolist(), len(a.tobytes()) == len(a) * a.itemsize)
e = array("h")
e.reverse()
print(e.tolist(), e.tobytes(), e.count(0))
for call in (lambda: e.pop(), lambda: array("i", [1]).index(2), lambda: array("i", [1]).remove(2),
             lambda: array("B", [1]).insert(0, 256), lambda: array("i", [1, 2]).pop(5)):
    try:
        call()
    except (IndexError, ValueError, OverflowError) as err:
        print(type(err).__name__)
