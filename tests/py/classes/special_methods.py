# Special methods: every operator slot, reflected and in-place forms, containers, iteration, calls,
# context managers, attribute hooks, hashing and conversions.


class V:
    def __init__(self, x):
        self.x = x

    def __repr__(self):
        return "V(%r)" % (self.x,)

    def __eq__(self, o):
        return isinstance(o, V) and self.x == o.x

    def __hash__(self):
        return hash(self.x)


# One method per binary operator, each recording its name; the reflected forms give "r"-prefixed names.
BINARY = ["add", "sub", "mul", "truediv", "floordiv", "mod", "pow", "and", "or", "xor", "lshift", "rshift",
          "lt", "le", "gt", "ge", "divmod", "matmul"]


def make_op(name):
    return lambda self, other: (name, self.x, other)


for name in BINARY:
    setattr(V, "__%s__" % name, make_op(name))
    setattr(V, "__r%s__" % name, make_op("r" + name))

a = V(7)
cases = [
    ("a + 2", lambda: a + 2), ("2 + a", lambda: 2 + a), ("a - 2", lambda: a - 2), ("2 - a", lambda: 2 - a),
    ("a * 2", lambda: a * 2), ("2 * a", lambda: 2 * a), ("a / 2", lambda: a / 2), ("2 / a", lambda: 2 / a),
    ("a // 2", lambda: a // 2), ("2 // a", lambda: 2 // a), ("a % 2", lambda: a % 2), ("2 % a", lambda: 2 % a),
    ("a ** 2", lambda: a ** 2), ("2 ** a", lambda: 2 ** a), ("a & 2", lambda: a & 2), ("2 & a", lambda: 2 & a),
    ("a | 2", lambda: a | 2), ("2 | a", lambda: 2 | a), ("a ^ 2", lambda: a ^ 2), ("2 ^ a", lambda: 2 ^ a),
    ("a << 2", lambda: a << 2), ("2 << a", lambda: 2 << a), ("a >> 2", lambda: a >> 2), ("2 >> a", lambda: 2 >> a),
    ("a @ 2", lambda: a @ 2), ("2 @ a", lambda: 2 @ a), ("a < 2", lambda: a < 2), ("a <= 2", lambda: a <= 2),
    ("a > 2", lambda: a > 2), ("a >= 2", lambda: a >= 2), ("divmod(a, 2)", lambda: divmod(a, 2)),
    ("1.5 + a", lambda: 1.5 + a), ("'s' * a", lambda: "s" * a), ("[1] + a", lambda: [1] + a),
]
for text, thunk in cases:
    print(text, "->", thunk())

# Unary operators and conversions.


class U:
    def __neg__(self): return "neg"
    def __pos__(self): return "pos"
    def __invert__(self): return "invert"
    def __abs__(self): return "abs"
    def __int__(self): return 42
    def __float__(self): return 2.5
    def __complex__(self): return complex(1, 2)
    def __round__(self, n=None): return ("round", n)


u = U()
print(-u, +u, ~u, abs(u), int(u), float(u), complex(u), round(u), round(u, 3))


class BadInt:
    def __int__(self):
        return "not an int"


try:
    int(BadInt())
except TypeError:
    print("TypeError from __int__")

# In-place operators: __iadd__ and __isub__ are used; the others fall back to the plain operator,
# and a class with only the reflected form is asked with the operands swapped.


class Acc:
    def __init__(self, v):
        self.v = v

    def __iadd__(self, o):
        self.v += o
        return self

    def __isub__(self, o):
        self.v -= o
        return self

    def __mul__(self, o):
        return Acc(self.v * o)


acc = Acc(10)
same = acc
acc += 5
acc -= 2
print(acc.v, acc is same)
acc *= 3
print(acc.v, acc is same)


class OnlyRight:
    def __radd__(self, o):
        return ("radd", o)


r = 1
r += OnlyRight()
print(r)

# NotImplemented from a method means unsupported: the other operand is asked, then TypeError.


class Picky:
    def __add__(self, o):
        return "picky" if isinstance(o, int) else NotImplemented

    def __radd__(self, o):
        return NotImplemented


print(Picky() + 1)
try:
    Picky() + "x"
except TypeError as e:
    print("TypeError", e)
try:
    "x" + Picky()
except TypeError as e:
    print("TypeError", e)
try:
    V(1) < V(2) < V(3)
    U() + U()
except TypeError as e:
    print("TypeError", e)

# Equality and hashing.
print(V(1) == V(1), V(1) != V(1), V(1) == 1, V(1) in [V(0), V(1)], {V(2): "two"}[V(2)])


class NoHash:
    def __eq__(self, o):
        return True


class HashNone:
    __hash__ = None


class Plain:
    pass


p = Plain()
print(hash(p) == hash(p), p == p, p != p, p == Plain(), {p: 1}[p])
for cls in (NoHash, HashNone):
    try:
        hash(cls())
    except TypeError as e:
        print("TypeError", e)


class BigHash:
    def __hash__(self):
        return 2 ** 40 + 3


print(isinstance(hash(BigHash()), int))

# Containers.


class Seq:
    def __init__(self):
        self.log = []

    def __getitem__(self, k):
        if isinstance(k, int) and k >= 4:
            raise IndexError(k)
        return ("get", k)

    def __setitem__(self, k, v):
        self.log.append(("set", k, v))

    def __delitem__(self, k):
        self.log.append(("del", k))

    def __len__(self):
        return 4


s = Seq()
s[2] = "x"
s[1:3] = [0]
del s[0]
print(s[1], s[::2], s["key"], s.log)
print(len(s), bool(s), list(s), 3 in s, 9 in s, [x for x in s if x[1] % 2])


class Empty:
    def __len__(self):
        return 0


class Truth:
    def __bool__(self):
        return False

    def __len__(self):
        return 5


print(bool(Empty()), bool(Truth()), not Empty(), "yes" if Truth() else "no")


# Whatever __bool__ returns counts by its own truth.
class TruthBy:
    def __init__(self, value):
        self.value = value

    def __bool__(self):
        return self.value


for value in (1, 0, "x", "", [0], None):
    print(repr(value), bool(TruthBy(value)), "yes" if TruthBy(value) else "no", not TruthBy(value))


class Box:
    def __contains__(self, x):
        return x == "yes"


print("yes" in Box(), "no" in Box(), "no" not in Box())
for bad in ("len(Plain())", "Plain()[0]", "Plain()[0] = 1", "del Plain()[0]", "1 in Plain()", "iter(Plain())"):
    try:
        exec(bad)
    except TypeError as e:
        print("TypeError", e)

# Iteration: __iter__ and __next__, and an iterator that is the object itself.


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n <= 0:
            raise StopIteration
        self.n -= 1
        return self.n


class Tree:
    def __iter__(self):
        yield from (1, 2, 3)


print(list(Countdown(4)), sum(Countdown(5)), sorted(Countdown(3)), list(Tree()), max(Tree()))
it = Countdown(2)
print(next(it), next(it), next(it, "end"))
a, b, c = Countdown(3)
print(a, b, c)

# Calls.


class Fn:
    def __call__(self, *args, **kw):
        return args, sorted(kw.items())


f = Fn()
print(f(1, 2, k=3), callable(f), callable(Plain()), callable(Fn))
try:
    Plain()()
except TypeError as e:
    print("TypeError", e)

# Context managers: __exit__ sees the exception and may swallow it.


class Ctx:
    def __init__(self, swallow):
        self.swallow = swallow

    def __enter__(self):
        print("enter")
        return self

    def __exit__(self, t, v, tb):
        print("exit", t.__name__ if t else None, v)
        return self.swallow


with Ctx(True) as c:
    print("body", c.swallow)
    raise ValueError("swallowed")
try:
    with Ctx(False):
        raise KeyError("kept")
except KeyError as e:
    print("KeyError", e)

# Attribute hooks: __getattr__ only for missing names; __setattr__ and __delattr__ for every store.


class Dyn:
    real = "class attr"

    def __getattr__(self, name):
        if name.startswith("bad"):
            raise AttributeError(name)
        return "dyn_" + name


d = Dyn()
d.own = 1
print(d.own, d.real, d.other, getattr(d, "x"), hasattr(d, "bad_one"), getattr(d, "bad_two", "default"))


class Logged:
    def __setattr__(self, name, value):
        print("setattr", name, value)
        object.__setattr__(self, name, value * 2)

    def __delattr__(self, name):
        print("delattr", name)
        object.__delattr__(self, name)


lg = Logged()
lg.a = 5
print(lg.a, lg.__dict__)
del lg.a
print(hasattr(lg, "a"))
try:
    del lg.a
except AttributeError as e:
    print("AttributeError", e)

# repr and str: __str__ falls back to __repr__; containers show repr.


class R:
    def __repr__(self):
        return "R!"


class S(R):
    def __str__(self):
        return "S!"


print(R(), str(R()), repr(S()), str(S()), [R(), S()], "%s %r" % (S(), S()), " object at " in repr(Plain()))
