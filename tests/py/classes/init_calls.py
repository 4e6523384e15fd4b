# Calling classes whose __init__ is written in Python, in every call shape: the instance reaches the
# caller, __init__ sees its arguments, its result must be None, and exceptions, tracebacks and the
# recursion limit behave as for any other call. Each shape runs several times, so that later calls
# take what earlier ones learned about the class.
import re
import traceback


def tb_entries(exc):
    # (function, line) of each traceback entry, innermost last
    text = "".join(traceback.format_exception(exc, exc, exc.__traceback__))
    return [(name, int(line)) for line, name in re.findall(r"line (\d+), in (\S+)", text)]


# ---- Argument shapes ----


class Plain:
    def __init__(self, a, b, c):
        self.abc = (a, b, c)


class Defaults:
    def __init__(self, a, b=2, c=3):
        self.abc = (a, b, c)


class KwOnly:
    def __init__(self, a, *, k, j=7):
        self.v = (a, k, j)


class Star:
    def __init__(self, first, *rest, **named):
        self.v = (first, rest, sorted(named.items()))


class NoArgs:
    def __init__(self):
        self.v = "empty"


for round in range(3):
    print(Plain(1, 2, 3).abc, Defaults(1).abc, Defaults(1, 5).abc, Defaults(1, c=9).abc)
    print(Defaults(b=0, a=4).abc, KwOnly(1, k=2).v, KwOnly(1, j=0, k=2).v)
    print(Star(1).v, Star(1, 2, 3).v, Star(1, 2, x=3, y=4).v, Star(*[5, 6], **{"z": 7}).v)
    print(NoArgs().v, type(Plain(0, 0, 0)) is Plain)

# Wrong arguments fail in the caller, before __init__ runs, and leave no half-made result behind.
for round in range(3):
    for call in (lambda: Plain(1, 2), lambda: Plain(1, 2, 3, 4), lambda: KwOnly(1), lambda: Defaults(1, d=2),
                 lambda: NoArgs(1), lambda: Plain(1, 2, a=3)):
        try:
            call()
            print("no error")
        except TypeError:
            print("TypeError")


# ---- The instance and __init__'s result ----

made = []


class Records:
    def __init__(self, n):
        made.append(self)
        self.n = n


for i in range(3):
    r = Records(i)
    print(r is made[-1], r.n)


class ReturnsValue:
    def __init__(self, v):
        self.v = v
        return v


for v in (None, 5, "s", None, [1], None):
    try:
        print("made", ReturnsValue(v).v)
    except TypeError as e:
        print("TypeError", e)


class ReturnsInFinally:
    def __init__(self):
        try:
            return 1
        finally:
            self.closed = True


for round in range(2):
    try:
        ReturnsInFinally()
    except TypeError as e:
        print("TypeError", e, made[-1].n)


class GeneratorInit:
    def __init__(self):
        yield 1


for round in range(2):
    try:
        GeneratorInit()
    except TypeError as e:
        print("TypeError", e)


# A result in an expression: the instance takes part in what follows the call.
def pairs(n):
    return [(Plain(i, i, i).abc[0], Defaults(i).abc[1] + 1) for i in range(n)]


print(pairs(4), sum(Records(i).n for i in range(5)), len(made))


# The class reached through an attribute (a method-call shape) and through a local.
class Holder:
    Inner = Defaults

    def make(self):
        return self.Inner(10)


class Namespace:
    pass


ns = Namespace()
ns.cls = Plain
h = Holder()
for round in range(3):
    local_cls = Defaults
    print(h.make().abc, ns.cls(4, 5, 6).abc, local_cls(8, c=0).abc, Holder.Inner(2).abc)


# ---- Exceptions ----


class Fails:
    def __init__(self, x):
        self.x = x
        if x < 0:
            raise ValueError("negative %d" % x)


def make_fails(x):
    return Fails(x)


for x in (1, -1, 2, -2):
    try:
        print("made", make_fails(x).x)
    except ValueError as e:
        print("ValueError", e, [name for name, line in tb_entries(e)])


# Handlers of the calling frame and of __init__ itself both work.
class CatchesInside:
    def __init__(self, d):
        try:
            self.v = 10 // d
        except ZeroDivisionError:
            self.v = "div"
        finally:
            self.done = True


def calls_with_handlers():
    out = []
    for d in (2, 0, 5):
        try:
            try:
                out.append((CatchesInside(d).v, Fails(-d).x))
            finally:
                out.append("finally")
        except ValueError as e:
            out.append(str(e))
    return out


print(calls_with_handlers())
print(calls_with_handlers())

# The line of the failing call and of the raise inside __init__.
try:
    Fails(-5)
except ValueError as e:
    entries = tb_entries(e)
    print([name for name, line in entries], entries[-1][1] - entries[-2][1] < 0)


# ---- Recursion through __init__ ----


class Node:
    def __init__(self, depth):
        self.child = Node(depth - 1) if depth > 0 else None
        self.depth = depth


def chain_len(n):
    k = 0
    while n is not None:
        k += 1
        n = n.child
    return k


print(chain_len(Node(50)), chain_len(Node(100)))
for round in range(2):
    try:
        Node(100000)
        print("no error")
    except RuntimeError:
        print("RuntimeError (recursion)")
# and the limit is where it was before
print(chain_len(Node(100)))


# ---- Classes that change ----


class Changes:
    def __init__(self):
        self.v = "first"


for round in range(2):
    print(Changes().v)


def second_init(self, x=0):
    self.v = ("second", x)


Changes.__init__ = second_init
print(Changes().v, Changes(3).v)
del Changes.__init__
print(hasattr(Changes(), "v"))
try:
    Changes(1)
except TypeError:
    print("TypeError")


class Base:
    def __init__(self, x):
        self.x = x


class Derived(Base):
    pass


for round in range(3):
    print(Derived(round).x)
Base.__init__ = lambda self, x: setattr(self, "x", -x)
print(Derived(4).x, Base(5).x)


# ---- __new__, __del__, native bases ----


class WithNew:
    def __new__(cls, x):
        obj = super().__new__(cls)
        obj.from_new = x
        return obj

    def __init__(self, x):
        self.from_init = x * 2


class NewReturnsOther:
    def __new__(cls, x):
        return x

    def __init__(self, x):
        print("never runs")


class MyList(list):
    def __init__(self, items, tag):
        super().__init__(items)
        self.tag = tag


class MyDict(dict):
    def __init__(self, **kw):
        super().__init__(kw)
        self.n = len(kw)


class MyError(Exception):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code


for round in range(3):
    w = WithNew(round)
    print(w.from_new, w.from_init, NewReturnsOther(round))
    ml = MyList([round, 1], "t")
    md = MyDict(a=1, b=round)
    print(ml, len(ml), ml.tag, sorted(md.items()), md.n)
    try:
        raise MyError(round, "bad %d" % round)
    except MyError as e:
        print(e.code, e.args, str(e))


# ---- Code run with globals of its own ----

env = {"Plain": Plain}
exec("out = []\nfor i in range(3):\n    out.append(Plain(i, 2, 3).abc)\n", env)
print(env["out"])
