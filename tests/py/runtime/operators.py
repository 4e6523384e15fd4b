# Operators: small-integer arithmetic and its edge cases, comparisons, and the fallback from in-place
# to plain to reflected operators on objects that only answer some of them.

cases = (
    ("7 // -2", lambda: 7 // -2), ("7 % -2", lambda: 7 % -2), ("-7 // 2", lambda: -7 // 2),
    ("-7 % 2", lambda: -7 % 2), ("-8 >> 100", lambda: -8 >> 100), ("-8 >> 1", lambda: -8 >> 1),
    ("1 << 29", lambda: 1 << 29), ("5 & 3", lambda: 5 & 3), ("5 | 3", lambda: 5 | 3),
    ("5 ^ 3", lambda: 5 ^ 3), ("~5", lambda: ~5), ("-(-5)", lambda: -(-5)), ("+5", lambda: +5),
    ("3 ** 4", lambda: 3 ** 4), ("2 ** 0", lambda: 2 ** 0), ("(-3) ** 3", lambda: (-3) ** 3),
    ("2 ** -1", lambda: 2 ** -1), ("10 / 4", lambda: 10 / 4), ("-9 / 3", lambda: -9 / 3),
    ("1073741823 + 0", lambda: 1073741823 + 0), ("-1073741823 - 1", lambda: -1073741823 - 1),
    ("abs(-7)", lambda: abs(-7)), ("abs(7)", lambda: abs(7)),
    ("3 < 4", lambda: 3 < 4), ("4 <= 4", lambda: 4 <= 4), ("5 > 6", lambda: 5 > 6),
    ("5 >= 6", lambda: 5 >= 6), ("2 == 2", lambda: 2 == 2), ("2 != 2", lambda: 2 != 2),
    ("-3 < -2", lambda: -3 < -2), ("not 0", lambda: not 0), ("not 3", lambda: not 3),
    ("1 is True", lambda: (1 is True)),
    ("3 in (1, 3)", lambda: 3 in (1, 3)), ("4 not in [1, 3]", lambda: 4 not in [1, 3]),
    ("2 * 3.5", lambda: 2 * 3.5), ("1 + 0.25", lambda: 1 + 0.25),
)
for text, f in cases:
    print(text, "=", f())

errors = (
    ("1 << -1", lambda: 1 << -1), ("1 >> -1", lambda: 1 >> -1), ("1 // 0", lambda: 1 // 0),
    ("1 % 0", lambda: 1 % 0), ("1 / 0", lambda: 1 / 0), ("0 ** -1", lambda: 0 ** -1),
    ("1 + None", lambda: 1 + None), ("None + 1", lambda: None + 1), ("1 in 2", lambda: 1 in 2),
    ("-None", lambda: -None), ("1 @ 2", lambda: 1 @ 2), ("'a' < 1", lambda: "a" < 1),
)
for text, f in errors:
    try:
        f()
    except Exception as e:
        print(text, "->", type(e).__name__, e)


class OnlyAdd:
    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        return OnlyAdd(self.v + (other.v if isinstance(other, OnlyAdd) else other))

    def __repr__(self):
        return "OnlyAdd"


class OnlyRadd:
    def __radd__(self, other):
        return ("radd", other)


class InPlace:
    def __init__(self):
        self.log = 0

    def __iadd__(self, other):
        self.log += other
        return self


class NotImpl:
    def __add__(self, other):
        return NotImplemented

    def __radd__(self, other):
        return "NotImpl radd"


class Compare:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v < other.v

    def __eq__(self, other):
        return isinstance(other, Compare) and self.v == other.v


a = OnlyAdd(1)
a += 2  # no __iadd__: the plain operator is used
print(type(a).__name__, a.v)
print(1 + OnlyRadd(), "x" + OnlyRadd())
ip = InPlace()
same = ip
ip += 5
print(ip is same, ip.log)
print(NotImpl() + NotImpl())
print(Compare(1) < Compare(2), Compare(2) < Compare(1), Compare(3) == Compare(3), Compare(3) != Compare(3))
try:
    Compare(1) > Compare(2)
except TypeError as e:
    print("TypeError:", e)
try:
    OnlyRadd() + 1
except TypeError as e:
    print("TypeError:", e)


class Container:
    def __contains__(self, item):
        return item == "inside"


class ByGetitem:
    def __getitem__(self, i):
        if i > 3:
            raise IndexError
        return i * 10


class ByIter:
    def __iter__(self):
        return iter([1, 2, 3])


print("inside" in Container(), "outside" in Container(), "outside" not in Container())
print(20 in ByGetitem(), 25 in ByGetitem(), 3 in ByIter(), 4 in ByIter())
