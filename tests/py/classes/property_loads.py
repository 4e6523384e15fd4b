# Properties read many times in expressions: the getter's value takes the instance's place wherever
# the load stands (operands, arguments, conditions, nested loads), getters that raise, use super() or
# are replaced on the class, and getters that are not plain functions.
import traceback


class Temp:
    def __init__(self, c):
        self._c = c

    @property
    def c(self):
        return self._c

    @property
    def f(self):
        return self.c * 9 // 5 + 32

    @property
    def bad(self):
        return 1 // (self._c - self._c)

    @property
    def me(self):
        return self


class Hot(Temp):
    @property
    def c(self):
        return super().c + 100


def reads(objs):
    total = 0
    out = []
    for t in objs:
        total += t.c + t.f
        out.append((t.c, t.f, t.me.me.c, [t.c][0], t.c if t.c > 10 else -t.c))
    return total, out


temps = [Temp(i * 7) for i in range(4)] + [Hot(1)]
for round in range(3):
    print(reads(temps))
print(max(t.f for t in temps), sorted(temps, key=lambda t: -t.c)[0].c, str(temps[1].c) + "!")

# A getter that raises: the exception leaves through the load's line and the getter's.
for round in range(2):
    try:
        print(temps[0].bad)
    except ZeroDivisionError as e:
        tb = "".join(traceback.format_exception(e, e, e.__traceback__))
        print("ZeroDivisionError", tb.count("line"), "in bad" in tb)

# Replaced and removed on the class.
Temp.c = property(lambda self: "lambda %d" % self._c)
print(temps[2].c, temps[4].c if False else temps[2].f if False else "skip", Hot(2)._c)
del Temp.c
try:
    temps[0].c
except AttributeError:
    print("AttributeError")


# Getters that are built-in functions, bound methods, or have no getter at all.
class Helper:
    def __init__(self, n):
        self.n = n

    def get(self, obj):
        return ("helper", self.n, obj.v)


class Odd:
    def __init__(self, v):
        self.v = v

    size = property(len)
    helped = property(Helper(7).get)
    write_only = property(None, lambda self, v: None)


class OddList(list):
    size = property(len)


for round in range(2):
    o = Odd([1, 2])
    print(o.helped, o.helped[2], OddList([1, 2, 3]).size)
    try:
        o.size
    except TypeError:
        print("TypeError")
    try:
        o.write_only
    except AttributeError:
        print("AttributeError")
