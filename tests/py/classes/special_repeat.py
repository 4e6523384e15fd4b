# Special methods written in Python, used many times over (sorting, hashing, containers): each use
# finds the class's current method, never an instance attribute of the same name, and changes to a
# class or its bases take effect at once.


class Key:
    def __init__(self, k, tag=""):
        self.k = k
        self.tag = tag

    def __lt__(self, other):
        return self.k < other.k

    def __eq__(self, other):
        return isinstance(other, Key) and self.k == other.k

    def __hash__(self):
        return hash(self.k)

    def __repr__(self):
        return "Key(%r%s)" % (self.k, self.tag)


keys = [Key((i * 37) % 11, "") for i in range(11)]
for round in range(3):
    print([k.k for k in sorted(keys)], max(keys).k, min(keys).k)
    print(len(set(keys + keys)), Key(3) in set(keys), {Key(4): "four"}[Key(4)], keys.index(Key(5)))

# An instance attribute named like the special method is not the special method.
odd = Key(0)
odd.__lt__ = lambda other: True
print(sorted([Key(2), odd, Key(1)]), odd < Key(-1))

# Replacing and removing the method on the class.
Key.__lt__ = lambda self, other: self.k > other.k
print([k.k for k in sorted(keys)][:4])
del Key.__lt__
try:
    sorted(keys)
except TypeError:
    print("TypeError")
Key.__lt__ = lambda self, other: self.k < other.k


# Through a base, then overridden in the subclass.
class Base:
    def __len__(self):
        return 3

    def __getitem__(self, i):
        if i >= len(self):
            raise IndexError(i)
        return i * 10

    def __contains__(self, v):
        return v == "here"

    def __call__(self, x):
        return ("called", x)


class Sub(Base):
    pass


class Sub2(Base):
    def __len__(self):
        return 2


for round in range(3):
    s, s2 = Sub(), Sub2()
    print(len(s), s[1], list(s), "here" in s, "gone" in s, s(round), len(s2), list(s2))

Base.__len__ = lambda self: 1
Base.__call__ = lambda self, x: ("new call", x)
print(len(Sub()), list(Sub()), len(Sub2()), list(Sub2()), Sub()(5))
Sub.__getitem__ = lambda self, i: -i
print(Sub()[4], Sub2()[1])


# Hashing: __eq__ alone makes instances unhashable; __hash__ = None too; neither hashes by identity.
class EqOnly:
    def __eq__(self, other):
        return True


class NoHash:
    __hash__ = None


class Plain:
    pass


for cls in (EqOnly, NoHash, Plain, EqOnly, NoHash, Plain):
    try:
        h = hash(cls())
        print(cls.__name__, "hashable", isinstance(h, int))
    except TypeError:
        print(cls.__name__, "unhashable")


# __bool__ and __len__ for truth, repeatedly, and after the class changes.
class Flag:
    def __init__(self, on):
        self.on = on

    def __bool__(self):
        return self.on


print([bool(Flag(i % 2 == 0)) for i in range(4)], [1 for f in (Flag(True), Flag(False)) if f])
Flag.__bool__ = lambda self: not self.on
print([bool(Flag(i % 2 == 0)) for i in range(4)])
del Flag.__bool__
print(bool(Flag(False)))


# Iterators written in Python.
class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


for round in range(2):
    print(list(Countdown(4)), sum(Countdown(5)))


# Classes without special methods, used in sets, compared and tested for truth many times; then the
# methods arrive on the class or a base, and take effect at once.
class Node:
    def __init__(self, v):
        self.v = v


class Leaf(Node):
    pass


nodes = [Node(i) for i in range(6)] + [Leaf(i) for i in range(6)]
seen = set(nodes)
for round in range(3):
    print(all(n in seen for n in nodes), sum(1 for n in nodes if n), nodes[0] == nodes[0], nodes[0] == nodes[1],
          nodes[0] != nodes[0], len(seen), hash(nodes[2]) == hash(nodes[2]))
try:
    len(nodes[0])
except TypeError:
    print("TypeError")
Node.__len__ = lambda self: self.v
print([bool(n) for n in nodes[:3]], len(nodes[7]), [1 for n in nodes if n][:3])
Node.__bool__ = lambda self: self.v > 4
print([bool(n) for n in nodes[:7]])
Node.__eq__ = lambda self, other: self.v == other.v
print(nodes[0] == nodes[6], nodes[1] != nodes[7], Leaf(3) == Node(3), nodes[2] == nodes[3])
Node.__hash__ = lambda self: self.v
print(hash(nodes[3]), Leaf(4) in set(nodes), len(set(nodes)))
Leaf.__ne__ = lambda self, other: "Leaf.__ne__"
print(nodes[6] != nodes[0], nodes[7] != nodes[6])
del Node.__hash__, Node.__eq__, Node.__bool__, Node.__len__
print(nodes[0] == nodes[6], nodes[6] != nodes[0], hash(nodes[1]) == hash(nodes[1]), bool(nodes[0]), len(set(nodes)))
