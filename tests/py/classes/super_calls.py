# super() in its common shapes, each run several times so that later rounds take what earlier ones
# learned about the classes: what is found past the class, bound to the right object, and what
# changes when a class does.


class A:
    def __init__(self, x):
        self.x = x

    def who(self):
        return "A" + str(self.x)

    def twice(self, v):
        return ("A.twice", v * 2)

    @property
    def prop(self):
        return "A.prop"

    @staticmethod
    def stat(v):
        return ("A.stat", v)

    @classmethod
    def klass(cls):
        return ("A.klass", cls.__name__)


class B(A):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y

    def who(self):
        return "B" + super().who()

    def twice(self, v):
        return super().twice(v + 1)

    def others(self):
        return (super().prop, super().stat(3), super().klass(), super(B, self).who())


class C(B):
    def __init__(self):
        super().__init__(1, 2)

    def who(self):
        return "C" + super().who()


for round in range(3):
    b = B(round, 5)
    c = C()
    print(b.x, b.y, b.who(), b.twice(round), b.others())
    print(c.x, c.y, c.who(), c.twice(10), c.others())

# An instance member of the same name is not what super() finds.
b = B(7, 8)
b.who = lambda: "instance member"
for round in range(2):
    print(b.who(), super(B, b).who(), B.who(b))


# A base without the method: the search goes on to its bases, then to object.
class Mid(A):
    pass


class Low(Mid):
    def __init__(self):
        super().__init__(42)

    def who(self):
        return "Low" + super().who()

    def text(self):
        return super().__repr__().startswith("<")


class Bare:
    def __init__(self, v):
        super().__init__()
        self.v = v


class BareObject(object):
    def __init__(self, v):
        super().__init__()
        self.v = v


for round in range(3):
    low = Low()
    print(low.x, low.who(), low.text(), Bare(round).v, BareObject(round).v)
try:
    Low().nothing_here()
except AttributeError:
    print("AttributeError")


class Probe(Mid):
    def missing(self):
        return super().nothing_here


for round in range(2):
    try:
        Probe(1).missing()
    except AttributeError:
        print("AttributeError")


# Multiple bases: the order of the bases decides.
class Left:
    def name(self):
        return "Left"

    def __init__(self):
        self.parts = ["Left"]


class Right:
    def name(self):
        return "Right"

    def only_right(self):
        return "only Right"


class Both(Left, Right):
    def __init__(self):
        super().__init__()
        self.parts.append("Both")

    def name(self):
        return "Both>" + super().name()

    def right(self):
        return super().only_right()


for round in range(2):
    both = Both()
    print(both.parts, both.name(), both.right())


# Built-in bases: the method works on the built-in part.
class Stack(list):
    def __init__(self, items):
        super().__init__(items)

    def push(self, v):
        super().append(v)
        return len(self)

    def top(self):
        v = super().pop()
        super().append(v)
        return ("top", v, super().index(v))


class Counter(dict):
    def __setitem__(self, k, v):
        super().__setitem__(k, v * 10)

    def get(self, k, default=None):
        return ("get", super().get(k, default))


for round in range(3):
    plain = [0]
    plain.append(round)
    plain.index(round)
    plain.pop()
    s = Stack([1, 2])
    print(s.push(round), list(s), s.top(), s[0], len(s))
    d = Counter()
    d["a"] = round
    print(d["a"], d.get("a"), d.get("b", 0))


class Err(ValueError):
    def __init__(self, code):
        super().__init__("code %d" % code)
        self.code = code


for round in range(2):
    try:
        raise Err(round)
    except ValueError as e:
        print(e.code, e.args, str(e))


# A class method calling super(): the class takes the place of the instance.
class Base2:
    @classmethod
    def create(cls, v):
        return ("Base2.create", cls.__name__, v)


class Derived2(Base2):
    @classmethod
    def create(cls, v):
        return super().create(v + 1)


for round in range(2):
    print(Derived2.create(round), Derived2().create(5))


# Changing a base after super() found a method there.
class P:
    def greet(self):
        return "P.greet"


class Q(P):
    def greet(self):
        return "Q>" + super().greet()


q = Q()
print(q.greet(), q.greet())
P.greet = lambda self: "new P.greet"
print(q.greet())
del P.greet
try:
    q.greet()
except AttributeError:
    print("AttributeError")


# super() outside a method, and with wrong arguments.
for args in ((B, b), (A, b), (B, 1), (1, b)):
    try:
        print(super(*args).who())
    except TypeError:
        print("TypeError")
    except AttributeError:
        print("AttributeError")
