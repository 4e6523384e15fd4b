# Python-to-Python calls: returning, raising and catching across frames, the handler blocks and
# locals each frame keeps while it calls, globals of other modules, and the recursion limit.
import traceback

import frames_helper

name = "main"


def ident(x):
    return x


# ---- Values come back to the right slot, whatever shape the call has ----


def pos(a, b, c=3):
    return (a, b, c)


def kw_only(a, *, k=5):
    return (a, k)


def star(*args, **kwargs):
    return (args, sorted(kwargs.items()))


class Box:
    def __init__(self, v):
        self.v = v

    def get(self, extra=0):
        return self.v + extra

    @staticmethod
    def stat(x):
        return x * 2

    @classmethod
    def cls(cls, x):
        return (cls.__name__, x)


def make_closure(k):
    def inner(a, b=1):
        return a * k + b
    return inner


def make_wide_closure(a, b, c, d, e, f):
    # More cells and arguments than the interpreter assembles in place.
    def inner(x, y, z):
        return a + b + c + d + e + f + x + y + z
    return inner


box = Box(10)
bound = box.get
inner = make_closure(3)
wide = make_wide_closure(1, 2, 3, 4, 5, 6)
cases = [
    ("positional", lambda: pos(1, 2)),
    ("all positional", lambda: pos(1, 2, 4)),
    ("keyword", lambda: pos(1, c=9, b=8)),
    ("keyword-only default", lambda: kw_only(1)),
    ("keyword-only given", lambda: kw_only(1, k=2)),
    ("star", lambda: star(1, 2, x=3)),
    ("star empty", lambda: star()),
    ("method", lambda: box.get()),
    ("method keyword", lambda: box.get(extra=5)),
    ("bound method object", lambda: bound(1)),
    ("bound method keyword", lambda: bound(extra=2)),
    ("staticmethod", lambda: Box.stat(4)),
    ("classmethod", lambda: box.cls(4)),
    ("closure", lambda: inner(2)),
    ("closure keyword", lambda: inner(2, b=7)),
    ("wide closure", lambda: wide(7, 8, 9)),
    ("nested in arguments", lambda: pos(ident(1), ident(ident(2)), ident(3))),
    ("in an expression", lambda: ident(2) * 10 + ident(3)),
]
for what, fn in cases:
    print(what, fn())

# ---- Frames of every size: many parameters, one default, many locals ----


def seven(a, b, c, d, e, f, g):
    return (a, b, c, d, e, f, g)


def five_one_default(a, b, c, d, e=50):
    return a + b + c + d + e


def many_locals(flag, x=1):
    # More state words than a one-byte signature describes; the locals start unbound each call.
    if flag:
        v1 = v2 = v3 = v4 = v5 = v6 = v7 = v8 = v9 = v10 = v11 = v12 = v13 = v14 = v15 = v16 = v17 = x
        return v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9 + v10 + v11 + v12 + v13 + v14 + v15 + v16 + v17
    seen = []
    try:
        seen.append(v1)
    except NameError:
        seen.append("v1 unbound")
    try:
        seen.append(v17)
    except NameError:
        seen.append("v17 unbound")
    return seen


print(seven(1, 2, 3, 4, 5, 6, 7), five_one_default(1, 2, 3, 4), five_one_default(1, 2, 3, 4, 5))
print([many_locals(True), many_locals(False), many_locals(True, 2), many_locals(False, 3)])
for what, fn in [
    ("seven with six", lambda: seven(1, 2, 3, 4, 5, 6)),
    ("five with three", lambda: five_one_default(1, 2, 3)),
    ("five with six", lambda: five_one_default(1, 2, 3, 4, 5, 6)),
]:
    try:
        fn()
    except TypeError as e:
        print(what, "TypeError", e)

# ---- Binding errors are raised in the caller, before the callee runs ----
for what, fn in [
    ("too many", lambda: pos(1, 2, 3, 4)),
    ("too few", lambda: pos(1)),
    ("unknown keyword", lambda: pos(1, 2, d=4)),
    ("twice", lambda: pos(1, 2, a=1)),
    ("bound method too many", lambda: bound(1, 2)),
    ("closure too few", lambda: inner()),
]:
    try:
        fn()
    except TypeError as e:
        print(what, "TypeError", e)


# ---- Exceptions through frames ----


def level3(x):
    if x < 0:
        raise ValueError("negative", x)
    return x + 1


def level2(x):
    return level3(x) * 2


def level1(x):
    try:
        return level2(x)
    except ValueError as e:
        return ("caught in level1", e.args)


print(level1(1), level1(-1))

log = []


def with_finally(x):
    try:
        return level2(x)
    finally:
        log.append(("finally", x))


for x in (2, -2):
    try:
        print("with_finally", with_finally(x))
    except ValueError as e:
        print("with_finally raised", e.args)
print(log)


def handler_after_call():
    # The caller's handler block stays in place while it calls and after the callee returns.
    try:
        ident(1)
        level2(3)
        raise IndexError("after the calls")
    except IndexError as e:
        return "caught: %s" % e


print(handler_after_call())


def nested_handlers(x):
    try:
        try:
            level2(x)
        except KeyError:
            return "wrong handler"
        return "no error"
    except ValueError:
        return "outer handler"


print(nested_handlers(1), nested_handlers(-1))


def context_across_calls():
    try:
        raise KeyError("first")
    except KeyError:
        level3(-5)


try:
    context_across_calls()
except ValueError as e:
    print("context", repr(e.__context__))


def loop_with_calls(n):
    # Calls from inside for loops with their iterators on the value stack, some raising.
    total = 0
    for i in range(n):
        for c in "ab":
            try:
                total += level2(i if c == "a" else -i - 1)
            except ValueError:
                total += 1000
    return total


print("loop", loop_with_calls(5))


# Locals of every frame survive exceptions caught above them, and frames entered afterwards.
def keeps_locals(n):
    mine = [n] * 3
    try:
        level2(-n)
    except ValueError:
        pass
    if n:
        deeper = keeps_locals(n - 1)
    else:
        deeper = []
    return deeper + [mine == [n] * 3 and n]


print("locals kept", keeps_locals(6))


# ---- Tracebacks list every frame, innermost last ----
def show(fn, *args):
    try:
        fn(*args)
    except Exception as e:
        print("".join(traceback.format_exception(e, e, e.__traceback__)), end="")


show(level1, "text")
show(with_finally, -7)
show(lambda: inner())
show(bound, 1, 2)

# ---- Generators and plain functions call each other ----


def gen(n):
    for i in range(n):
        yield level2(i)
    yield level1(-1)


print(list(gen(3)))


def gen_raising():
    yield ident(1)
    level3(-1)


g = gen_raising()
print(next(g))
try:
    next(g)
except ValueError as e:
    print("from generator", e.args)


def consume(it):
    return sum(it)


print(consume(x * 2 for x in [ident(1), ident(2)]))

# ---- Other modules: each function runs in its own module's globals ----
print(frames_helper.own_name(), name)
print(frames_helper.call_back(lambda x: (x, name), 1), name)
try:
    frames_helper.fail("k")
except KeyError as e:
    print("helper raised", e, name)
ns = {"ident": lambda x: ("exec", x)}
exec("def f(x):\n    return ident(x)\nresult = f(3)\n", ns)
print(ns["result"], ident(3))


# ---- The recursion limit, reached the same way each time ----
def down(n):
    global reached
    reached = n
    down(n + 1)


depths = []
for attempt in range(25):
    reached = 0
    try:
        down(0)
    except RuntimeError as e:
        depths.append(reached)
        message = str(e)
print("recursion", message, len(set(depths)) == 1, depths[0] > 300)


def down_with_handler(n):
    global reached
    reached = n
    try:
        down_with_handler(n + 1)
    except ZeroDivisionError:
        pass


reached = 0
try:
    down_with_handler(0)
except RuntimeError:
    print("through handlers", reached > 300)
print("after", keeps_locals(2), level1(4))
