# Method and attribute loads that an earlier load of the same name already answered: every change to
# a class, a base, an instance or a built-in type's object must show in the next load.
import gc


class Base:
    def m(self):
        return "Base.m"

    def who(self):
        return self.name

    @classmethod
    def cm(cls):
        return "cm of " + cls.__name__

    @staticmethod
    def sm(x):
        return "sm " + str(x)

    limit = 10


class Child(Base):
    pass


def load_m_twice(obj):
    return obj.m() + " " + obj.m()


def call_m(obj):
    return obj.m()


def load_who(obj):
    return obj.who


# A method replaced, added to a subclass, then removed again, after the loads were answered.
c = Child()
print([call_m(c) for _ in range(3)])
Base.m = lambda self: "new Base.m"
print(call_m(c), call_m(Base()))
Child.m = lambda self: "Child.m"
print(call_m(c), call_m(Base()))
del Child.m
print(call_m(c))
del Base.m
try:
    call_m(c)
except AttributeError as e:
    print("AttributeError", e)
Base.m = lambda self: "restored"
print(call_m(c))

# An instance's own attribute shadows the class's method, and stops shadowing when deleted.
a, b = Child(), Child()
print(call_m(a), call_m(b))
a.m = lambda: "a's own"
print(call_m(a), call_m(b))
del a.m
print(call_m(a))

# Each instance gets itself as self, whichever instance the earlier load was for.
people = []
for n in ("ann", "bob", "cy"):
    p = Child()
    p.name = n
    people.append(p)
print([p.who() for p in people], [p.who() for p in people])
bound = [load_who(p) for p in people]
print([f() for f in bound], load_m_twice(c))

# Class and static methods through instances, plain class attributes, and their replacement.
for _ in range(2):
    print(c.cm(), c.sm(3), c.limit, Child.cm())
Base.limit = 20
Child.cm = classmethod(lambda cls: "Child.cm of " + cls.__name__)
Base.sm = staticmethod(lambda x: "new sm " + str(x))
print(c.cm(), c.sm(4), c.limit)


# A property or a data descriptor put on a class in place of a method.
class Gauge:
    def read(self):
        return "method"


g = Gauge()
print(g.read(), g.read())
Gauge.read = property(lambda self: "property")
print(g.read)


class Doubler:
    def __get__(self, obj, objtype=None):
        return lambda: "descriptor for " + type(obj).__name__


Gauge.read = Doubler()
print(g.read())


# __getattr__ answers only names the class doesn't have, also after one is added.
class Lazy:
    def __getattr__(self, name):
        return lambda: "getattr " + name


z = Lazy()
print(z.go(), z.go())
Lazy.go = lambda self: "real go"
print(z.go())

# Classes made again and again (the old ones collected, their memory reused): each class's own
# methods answer for its instances.
results = []
for i in range(40):
    ns = {"i": i}
    cls = type("K", (), {"get": (lambda k: lambda self: k)(i)})
    obj = cls()
    results.append(obj.get() + obj.get())
    del cls, obj
    if i % 8 == 0:
        gc.collect()
print(results == [2 * i for i in range(40)], results[:5])


# Methods of built-in types, on different objects, and built-in bases overridden by a class.
class Recorder(list):
    def append(self, x):
        super().append(("rec", x))


lists = [[], [], Recorder()]
for i in range(3):
    for lst in lists:
        lst.append(i)
print(lists)
words = ["a", "b"]
print("-".join(words), ",".join(words), "x".upper(), "y".upper())
try:
    (5).append(1)
except AttributeError as e:
    print("AttributeError", e)


# Properties read again and again, replaced, made unreadable, and raising from their getter.
class Meter:
    def __init__(self, v):
        self._v = v

    @property
    def v(self):
        return self._v * 10


def read_v(m):
    return m.v


ms = [Meter(1), Meter(2)]
print([read_v(m) for m in ms], [read_v(m) for m in ms])
Meter.v = property(lambda self: -self._v)
print([read_v(m) for m in ms])
Meter.v = property(None, lambda self, x: None)
try:
    read_v(ms[0])
except AttributeError:
    print("AttributeError for a property without getter")
Meter.v = property(lambda self: 1 // 0)
try:
    read_v(ms[0])
except ZeroDivisionError:
    print("ZeroDivisionError from the getter")
Meter.v = property(lambda self: lambda: "called " + str(self._v))
print(ms[1].v(), ms[1].v())


# __init__ replaced and removed between constructions; a class with a built-in base.
class Made:
    def __init__(self, x):
        self.x = x


print([Made(i).x for i in range(3)])
Made.__init__ = lambda self, x: setattr(self, "x", -x)
print([Made(i).x for i in range(3)])
del Made.__init__
try:
    Made(1)
except TypeError:
    print("TypeError without __init__")


class Stack(list):
    def __init__(self, items):
        super().__init__(items)
        self.depth = len(items)

    @property
    def top(self):
        return self[-1]


st = [Stack([1, 2]), Stack([3])]
print([(s.top, s.depth, len(s)) for s in st], [(s.top, s.depth) for s in st])


# Stores to members an instance already has, before and after the class takes over the name.
class Point:
    def __init__(self):
        self.x = 0
        self.y = 0


def shift(p, n):
    for i in range(n):
        p.x = i
        p.y = p.y + 1


p = Point()
shift(p, 5)
print(p.x, p.y)
Point.x = property(lambda self: "x is a property now", lambda self, v: print("setter got", v))
shift(p, 2)
print(p.y)


class Logged:
    def __init__(self):
        self.v = 1


lg = Logged()
lg.v = 2
Logged.__setattr__ = lambda self, name, value: print("setattr", name, value)
lg.v = 3
print(lg.v)


class Checked:
    def __set__(self, obj, value):
        print("Checked.__set__", value)

    def __get__(self, obj, objtype=None):
        return "checked"


class Holder:
    def __init__(self):
        self.c = 1
        self.d = 1


h = Holder()
h.c = 2
Holder.c = Checked()
h.c = 3
h.d = 4
print(h.d)
