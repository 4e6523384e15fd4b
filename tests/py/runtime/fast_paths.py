# The interpreter's shortcuts for list and tuple items, float arithmetic and comparisons, and
# small-integer products must give what the general operations give, and leave everything they don't
# cover (other types, subclasses, deletion, indexes out of range) to them.

lst = [10, 20, 30]
tup = ("a", "b", "c")
for i in (0, 2, -1, -3):
    print("item", i, lst[i], tup[i])
for seq in (lst, tup):
    for i in (3, -4):
        try:
            seq[i]
        except IndexError as e:
            print(type(seq).__name__, i, "IndexError", e)

lst[-1] = 33
lst[0] = 11
print(lst)
del lst[1]
print(lst)
try:
    lst[5] = 0
except IndexError as e:
    print("store IndexError", e)
try:
    tup[0] = "z"
except TypeError as e:
    print("TypeError", e)


class Logged(list):
    # a subclass decides what its items are
    def __getitem__(self, i):
        return "got%d" % i

    def __setitem__(self, i, v):
        self.last = (i, v)


s = Logged([1, 2, 3])
print(s[1], s[-1], s[7], len(s))
s[1] = 5
print(s.last, list(s))


class Pair(tuple):
    def __getitem__(self, i):
        return "pair%d" % i


print(Pair((1, 2))[0])
print({1: "x"}[1], "abc"[-1], range(5)[-2], b"xy"[1])

# float arithmetic and comparisons
a, b = 1.5, -0.25
print(a + b, a - b, a * b, b * b, a * 0.0)
a += 0.5
a *= 3.0
a -= 1.0
print(a)
nan = float("nan")
inf = float("inf")
for x, y in ((1.0, 2.0), (2.0, 2.0), (nan, nan), (nan, 1.0), (inf, inf), (-0.0, 0.0)):
    print(x, y, x < y, x <= y, x > y, x >= y, x == y, x != y)
print(inf - inf, inf * 0.0, inf + 1.0)
print(1.5 + 1, 2 * 0.5, 3 - 0.5, 2 < 2.5, 2.0 == 2, True * 1.5)

# small-integer products at the edges of the range
for x, y in ((32768, 32767), (32768, 32768), (-32768, 32768), (-32768, -32768), (1073741823, 1),
             (1073741823, -1), (-1073741824, 1), (-1073741824, -1), (46341, -46341), (0, -5)):
    r = x * y
    print(x, "*", y, "=", r, r == y * x, r // (y or 1) == (x if y else r))
v = 3
for _ in range(40):
    v *= 7
print(v, [1, 2] * 2, 3 * "ab", True * 5)

# dictionary items: plain dicts, a subclass with its own __getitem__, unhashable and missing keys
d = {"a": 1, 2: "two", (1, 2): "pair", 2.5: "float"}
print(d["a"], d[2], d[(1, 2)], d[2.5], d["".join(["a"])], d[2.0])
for k in ("b", [1]):
    try:
        d[k]
    except (KeyError, TypeError) as e:
        print(type(e).__name__, e)


class Upper(dict):
    def __getitem__(self, key):
        return key.upper()


dd = Upper(x=1)
print(dd["x"], dd["y"])

# string equality: interned and built strings, other types, subclasses with their own __eq__
built = "".join(["n", "um"])
for x, y in (("num", "num"), ("num", built), (built, "num"), ("num", "nun"), (built, "".join(["nu", "m"])),
             ("", ""), ("num", 3), (3, "num"), ("a" * 300, "a" * 300)):
    print(repr(x)[:12], repr(y)[:12], x == y, x != y)


class Anything(str):
    def __eq__(self, other):
        return True

    def __ne__(self, other):
        return False


print(Anything("q") == "num", "num" == Anything("q"), Anything("q") != "num")
