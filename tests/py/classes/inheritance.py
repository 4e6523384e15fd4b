# Lookup through the bases (depth first, left to right), super() chains, class and static methods
# reached through subclasses, and the subclass tests.


class A:
    tag = "A"

    def who(self): return "A"
    def hello(self): return "hello from A"
    def chain(self): return ["A"]


class B(A):
    def who(self): return "B"
    def chain(self): return ["B"] + super().chain()


class C(A):
    tag = "C"

    def who(self): return "C"
    def hello(self): return "hello from C"
    def chain(self): return ["C"] + super().chain()


class D(B, C):
    def chain(self): return ["D"] + super().chain()


# The whole of B's side, A included, is searched before C: D().hello() and D.tag come from A.
d = D()
print(d.who(), d.hello(), D.tag, d.tag, d.chain())
print(D.__bases__ == (B, C), B.__bases__ == (A,), A.__bases__ == (object,), object.__bases__)

# super() with arguments, and from a class method.
print(super(B, d).who(), super(D, d).who(), super(C, d).hello(), super(D, D).who(d))


class K:
    @classmethod
    def create(cls): return cls.__name__

    @staticmethod
    def util(x): return x * 2

    def name(self): return type(self).__name__


class K2(K):
    @classmethod
    def create(cls): return "K2+" + super().create()


class K3(K2):
    pass


print(K.create(), K2.create(), K3.create(), K3().create(), K3.util(4), K3().util(5), K3().name())

# Constructors along a chain.


class Base:
    def __init__(self, x):
        self.x = x
        print("Base.__init__", x)


class Mid(Base):
    def __init__(self, x, y):
        super().__init__(x)
        self.y = y
        print("Mid.__init__", y)


class Leaf(Mid):
    def __init__(self):
        super().__init__(1, 2)
        print("Leaf.__init__")


class Inherits(Mid):
    pass


leaf = Leaf()
print(leaf.x, leaf.y, Inherits(3, 4).y)


class NoExplicit:
    def __init__(self):
        super().__init__()
        self.ok = True


print(NoExplicit().ok)

# Class attributes: shadowed per instance, shared otherwise, deleted back to the class value.


class Attr:
    shared = 10


a1, a2 = Attr(), Attr()
a1.shared = 20
print(a1.shared, a2.shared, Attr.shared)
Attr.shared = 30
print(a1.shared, a2.shared)
del a1.shared
print(a1.shared)

# isinstance and issubclass: tuples (nested), object, bool as a subclass of int.
print(isinstance(d, A), isinstance(d, C), isinstance(d, (int, str)), isinstance(d, (int, (str, C))))
print(isinstance(1, (str, object)), isinstance(True, int), issubclass(bool, int), issubclass(D, object))
print(issubclass(D, C), issubclass(C, D), issubclass(D, D), issubclass(int, (str, int)), issubclass(type, object))
for call in (lambda: issubclass(1, int), lambda: issubclass(int, 1), lambda: isinstance(1, 2), lambda: isinstance(1, (int, 2))):
    try:
        print(call())
    except TypeError as e:
        print("TypeError", e)

# Errors of super().
for args in ((B, 5), (5, d), (C, B())):
    try:
        super(*args)
    except TypeError as e:
        print("TypeError", e)
try:
    super(B, d).nothing
except AttributeError as e:
    print("AttributeError", e)
try:
    super(A)
except TypeError as e:
    print("TypeError", e)

# Missing attributes.
try:
    d.missing
except AttributeError as e:
    print("AttributeError", e)
try:
    D.missing
except AttributeError as e:
    print("AttributeError", e)
