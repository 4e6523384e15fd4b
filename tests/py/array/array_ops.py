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
