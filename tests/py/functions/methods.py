# Bound methods: binding, equality and hashing, attribute forwarding, and methods of every kind.


class Point:
    scale = 2

    def __init__(self, x):
        self.x = x

    def scaled(self):
        return self.x * self.scale

    @staticmethod
    def static(a):
        return "static", a

    @classmethod
    def make(cls, x):
        return cls(x)

    @property
    def double(self):
        return self.x * 2


p = Point(3)
q = Point(3)
m1 = p.scaled
m2 = p.scaled
print(m1(), Point.scaled(p), m1 == m2, m1 == q.scaled, m1 != q.scaled, hash(m1) == hash(m2))
print(m1.__name__, Point.scaled.__name__)
print(p.static(1), Point.static(2), Point.make(5).x, p.make(6).x, p.double)

# A method stored on the instance is not bound; a function stored on the class later is.
p.callback = lambda v: ("instance attribute", v)
print(p.callback(1))
Point.added = lambda self: ("added later", self.x)
print(q.added())

# Calling a bound method with every argument kind.


class K:
    def f(self, a, b=2, *args, k=3, **kw):
        return a, b, args, k, len(kw)


bound = K().f
print(bound(1), bound(1, 2, 3, k=4, z=5), bound(*[7, 8], **{"k": 9}))
try:
    bound()
except TypeError as e:
    print("TypeError:", e)

# Native functions check their argument counts.
for label, thunk in (("len()", lambda: len()),
                     ("len(1, 2)", lambda: len([], [])),
                     ("len(x=1)", lambda: len(x=1)),
                     ("getattr(p)", lambda: getattr(p)),
                     ("range(1, 2, 3, 4)", lambda: range(1, 2, 3, 4)),
                     ("iter(1, 2)", lambda: iter([], 2))):
    try:
        thunk()
    except TypeError as e:
        print(label, "->", e)

# Loading a method through its class and calling it with another type.
try:
    Point.scaled(5)
except AttributeError as e:
    print("AttributeError:", e)
print(getattr(p, "missing", "default"), hasattr(p, "x"), hasattr(p, "nope"))
try:
    p.nope
except AttributeError as e:
    print("AttributeError:", e)
try:
    Point.nope
except AttributeError as e:
    print("AttributeError:", e)
