# Classes derived from built-in types: the built-in part does the work of the slots and methods the
# class leaves alone; the class's own methods and attributes come first.


class L(list):
    def total(self):
        return sum(self)


lst = L([3, 1, 2])
lst.append(5)
print(lst, len(lst), lst[0], lst[-1], lst[1:3], lst.total(), type(lst).__name__, isinstance(lst, list))
lst.sort()
print(lst, 2 in lst, 9 in lst, list(reversed(lst)), sorted(lst, reverse=True), bool(L()), bool(lst))
same = lst
lst += [7]
lst[0] = 100
del lst[1]
print(lst, lst is same, type(lst).__name__, lst + [1], [0] + lst, lst * 2)
lst.extra = "instance attribute"
print(lst.extra, L.__bases__ == (list,))


class D(dict):
    def __setitem__(self, k, v):
        super().__setitem__(k, v * 10)


d = D(a=1)
d["b"] = 2
print(sorted(d.items()), d["b"], d.get("a"), len(d), "a" in d, d == {"a": 1, "b": 20}, isinstance(d, dict))


class I(int):
    def double(self):
        return self * 2


i = I(21)
print(i, i + 1, 1 + i, i.double(), i == 21, i > 3, -i, hash(i) == hash(21), int(i), isinstance(i, int), [10, 20][I(1)])


class S(str):
    def shout(self):
        return self.upper() + "!"


s = S("hey")
print(s, s.shout(), len(s), s + "x", s[1], s == "hey", "e" in s, s.startswith("h"), "%s" % s)


class T(tuple):
    def first(self):
        return self[0]


t = T((1, 2, 3))
print(t, t.first(), len(t), t[1:], t + (4,), hash(t) == hash((1, 2, 3)))


class Temperature(float):
    def kelvin(self):
        return self + 273.0


print(Temperature(1.5).kelvin(), Temperature(2) * 2)


# Exceptions with attributes of their own.
class AppError(Exception):
    def __init__(self, msg, code):
        super().__init__(msg, code)
        self.code = code


class NotFound(AppError):
    pass


try:
    raise NotFound("no such thing", 404)
except AppError as e:
    print(type(e).__name__, e.code, e.args, e, repr(e), isinstance(e, Exception))


class Quiet(ValueError):
    pass


try:
    raise Quiet("x")
except ValueError as e:
    print("caught", repr(e), str(e), e.args)


class Custom(Exception):
    def __str__(self):
        return "custom text"


print(str(Custom()), repr(Custom(1)), Custom(1).args)
try:
    raise Custom()
except Custom as e:
    print(e)


# Before super().__init__() the built-in part does not exist yet.
class Early(list):
    def __init__(self):
        try:
            len(self)
        except NotImplementedError as e:
            print("NotImplementedError", e)
        super().__init__([1, 2])


print(Early())


# Methods of the built-in base (not only slots) need the built-in part too; static and class
# methods of the base do not.
class EarlyMethods(list):
    def __init__(self):
        for name in ("append", "pop", "extend"):
            try:
                getattr(self, name)
            except NotImplementedError as e:
                print(name, "NotImplementedError", e)
        super().__init__()
        self.append(3)


print(EarlyMethods())


class EarlyDict(dict):
    def __init__(self):
        try:
            self.update(a=1)
        except NotImplementedError:
            print("update NotImplementedError")
        print(type(self).__name__, self.fromkeys is not None)
        super().__init__(b=2)


print(EarlyDict())


# A class that overrides a slot keeps its own version.
class Backwards(list):
    def __iter__(self):
        return iter(list.__reversed__(self)) if False else iter([9, 9])

    def __len__(self):
        return 42


b = Backwards([1, 2])
print(list(b), len(b), b[0])

# Two different built-in bases can't be combined.
for bases in ((list, dict), (int, str)):
    try:
        type("Both", bases, {})
    except TypeError as e:
        print("TypeError", e)


class Shared(list):
    pass


class BothLists(Shared, L):
    pass


print(BothLists([4, 5]).total())


# An instance of a class derived from str or bytes is accepted wherever its built-in type is: as
# the argument of the methods, in join, in operators with a plain string on the left, and as a name.
class Name(str):
    def shout(self):
        return self.upper() + "!"


n = Name("ab")
print("xaby".find(n), "abc".startswith(n), "a-b".split(Name("-")), "abc".replace(n, Name("X")), "abab".count(n))
print("".join([n, "c", n]), ",".join((Name("x"), Name("y"))), "-".join([n]), type("".join([n])).__name__)
print(n in "xaby", "zz" + n, "a" < n, "b" < n, "ab" == n, n == "ab", sorted([Name("b"), "a", Name("c")]))
print(getattr("text", Name("upper"))(), hasattr([], Name("append")), int(Name("12")) + 1, n.shout(), len(n))


class Raw(bytes):
    pass


r = Raw(b"xy")
print(b"axyb".find(r), b"-".join([r, b"z"]), r in b"axyb", b"q" + r, b"xy" == r)
for call in (lambda: "".join([n, 5]), lambda: b"".join([n]), lambda: "".join([r]), lambda: 5 in n):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)


# Classes derived from int, float and dict in the built-ins that convert or copy them.
class Count(int):
    def __str__(self):
        return "Count!"


class Ratio(float):
    pass


class Table(dict):
    pass


c, q = Count(255), Ratio(2.5)
print(hex(c), oct(c), bin(Count(5)), "{:x}|{:>6}|{}|{:05d}".format(c, c, c, Count(42)), "%d %x" % (c, c))
print(int(q), int(Ratio(-7.9)), round(q), round(Ratio(3.14159), 2), "{:.1f}|{:>7.3e}".format(q, q), float(q) + 1)
t = Table(a=1, b=2)
print(sorted(dict(t).items()), sorted(dict(t, c=3).items()), dict(t) == t, type(dict(t)).__name__)
u = {"z": 0}
u.update(t)
print(sorted(u.items()))


class Rounded(float):
    def __round__(self, n=None):
        return "own round"


print(round(Rounded(1.5)), round(Rounded(1.5), 1))


# Plain sequences compare with instances of classes derived from them item by item.
class Row(tuple):
    pass


class Items(list):
    pass


print((1, 2) < Row((1, 3)), (1, 2) == Row((1, 2)), Row((1,)) < (2,), (5,) >= Row((5,)), sorted([Row((2,)), (1,)]))
print([1] < Items([2]), [3] > Items([2]), [1] == Items([1]), [1] <= Items([1, 0]), [1] + Items([2]), Items([1]) + [2])
for call in (lambda: (1,) < Items([1]), lambda: [1] < Row((1,))):
    try:
        call()
    except TypeError as e:
        print("TypeError")
print(bytes(Name("ab"), "utf-8"), bytearray(Name("ab"), "utf-8"), bytes(Raw(b"xy")), bytearray(Raw(b"q")), Name("ab").encode())
