# Generators resumed from bytecode (for loops, yield from, next() and send()) and from native
# consumers, in every shape: values, returns and exceptions reach the right frame, the handler blocks
# of both sides survive every step, tracebacks list the generator frames, a running generator refuses
# to be resumed again, and deep chains stop at the recursion limit the same way every time.
import gen_helper

name = "main"


def count(n):
    i = 0
    while i < n:
        yield i
        i += 1


def passthrough(it):
    for v in it:
        yield v


def keep(pred, it):
    for v in it:
        if pred(v):
            yield v


def scale(it, k):
    for v in it:
        yield v * k


# ---- Values arrive in order, from every kind of consumer ----
def loop_sum(it):
    t = 0
    for v in it:
        t += v
    return t


print("loop", loop_sum(count(10)), loop_sum(count(0)))
print("pipeline", list(scale(keep(lambda v: v % 3 == 0, passthrough(count(20))), 10)))
print("native consumers", sum(count(5)), max(count(5)), ",".join(str(v) for v in count(4)), tuple(count(3)))
print("genexpr of a generator", sum(v * v for v in passthrough(count(6))))
print("zip of generators", list(zip(count(3), passthrough(count(5)))))
print("unpacked", [a + b for a, b in passthrough(zip(count(3), count(3)))])
total = 0
for v in passthrough(count(4)):
    total = total * 10 + v
print("module level", total)


# A generator consumed natively (list) that itself runs a for loop over another generator.
def natively_driven():
    return list(v + 1 for v in passthrough(count(3)))


print("native outside, loop inside", natively_driven())

# ---- Stopping mid-way, resuming later ----
g = count(10)
for v in g:
    if v == 3:
        break
print("after break", next(g), [v for v in g], list(g))
g = passthrough(count(4))
print("next then loop", next(g), next(g), list(g))
try:
    next(g)
except StopIteration as e:
    print("exhausted", e.args)


# ---- Return values ----
def returns(v):
    yield 1
    return v


def delegate(v):
    got = yield from returns(v)
    yield ("delegate got", got)


print("yield from value", list(delegate("r")), list(delegate(None)))
for shape in ("next", "send"):
    g = returns(("t", 1))
    next(g)
    try:
        g.send(None) if shape == "send" else next(g)
    except StopIteration as e:
        print("StopIteration carries", shape, e.value, e.args)
g = returns(None)
next(g)
try:
    next(g)
except StopIteration as e:
    print("None becomes no args", e.args)


# ---- send() ----
def accumulate():
    total = 0
    while True:
        got = yield total
        total += got


acc = accumulate()
print("started", next(acc), [acc.send(i) for i in range(1, 5)])
try:
    accumulate().send(1)
except TypeError as e:
    print("TypeError", e)


def relay():
    result = yield from accumulate_until(10)
    return ("relayed", result)


def accumulate_until(limit):
    total = 0
    while total < limit:
        total += yield total
    return total


r = relay()
print("relay", next(r), r.send(4), r.send(5))
try:
    r.send(3)
except StopIteration as e:
    print("relay finished", e.value)

# ---- try/finally and handler blocks on both sides of a yield ----
log = []


def guarded(n):
    try:
        for i in range(n):
            try:
                yield i
            except KeyError:
                log.append("gen caught")
    finally:
        log.append("gen finally")


def caller_with_blocks():
    out = []
    try:
        for v in guarded(4):
            try:
                if v == 1:
                    raise KeyError(v)
            except KeyError:
                out.append(("caller caught", v))
            with Manager(out, v):
                out.append(v)
        raise ValueError("after loop")
    except ValueError as e:
        out.append(str(e))
    return out


class Manager:
    def __init__(self, out, v):
        self.out = out
        self.v = v

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.out.append(("exit", self.v))
        return False


print(caller_with_blocks(), log)
log.clear()
g = guarded(5)
for v in g:
    if v == 2:
        break
print("before close", log)
g.close()
print("after close", log)
log.clear()
g = guarded(3)
print("throw into loop generator", next(g), g.throw(KeyError("k")), log)


# ---- Exceptions out of a generator ----
def fails_at(n):
    for i in range(n):
        yield i
    raise ValueError("fails at", n)


def catch_around_loop(n):
    seen = []
    try:
        for v in passthrough(fails_at(n)):
            seen.append(v)
    except ValueError as e:
        seen.append(e.args)
    return seen


print(catch_around_loop(3), catch_around_loop(0))
g = fails_at(1)
print(next(g))
try:
    next(g)
except ValueError as e:
    print("next raised", e.args)
print("finished after raising", list(g))


def recovers():
    for d in (1, 0, 2):
        try:
            yield 10 // d
        except ZeroDivisionError:
            pass
        try:
            q = 10 // d
        except ZeroDivisionError as e:
            q = "div by zero"
        yield q


print("caught inside", list(recovers()))

# An exception from a generator raised while the caller handles another gets it as context.
try:
    try:
        raise KeyError("handled")
    except KeyError:
        for v in fails_at(0):
            pass
except ValueError as e:
    print("context", type(e.__context__).__name__, e.__context__.args)


# ---- Tracebacks list the generator frames, innermost last ----
import traceback


def show(fn, *args):
    # The frame lines and the exception, without the source lines that only some hosts print.
    try:
        fn(*args)
    except Exception as e:
        text = "".join(traceback.format_exception(e, e, e.__traceback__))
        print("\n".join(l for l in text.splitlines() if l.startswith("  File") or not l.startswith(" ")))


def bad_item(v):
    if v == 2:
        raise ValueError("bad item", v)
    return v


def mapped(it):
    for v in it:
        yield bad_item(v)


def loop_over(it):
    for v in it:
        pass


def delegate_all(it):
    yield from it


show(loop_over, mapped(passthrough(count(5))))
show(list, mapped(count(5)))
show(lambda: list(delegate_all(mapped(count(5)))))
show(loop_over, delegate_all(delegate_all(mapped(count(5)))))
g = mapped(count(5))
next(g)
next(g)
show(g.send, None)
show(loop_over, passthrough(passthrough(fails_at(1))))


# ---- StopIteration escaping a generator body becomes RuntimeError ----
def leaks_stop():
    yield 1
    raise StopIteration("leak")


def leaks_from_next():
    it = iter([])
    yield 1
    yield next(it)


for make in (leaks_stop, leaks_from_next):
    for how in ("for", "list", "next", "send", "yield from", "pipeline"):
        g = make()
        try:
            if how == "for":
                for v in g:
                    pass
            elif how == "list":
                list(g)
            elif how == "next":
                next(g)
                next(g)
            elif how == "send":
                next(g)
                g.send(None)
            elif how == "yield from":
                list(passthrough(v for v in delegate_all(g)))
            else:
                for v in passthrough(passthrough(g)):
                    pass
            print(make.__name__, how, "no error")
        except RuntimeError as e:
            print(make.__name__, how, "RuntimeError", e, list(g))
        except StopIteration:
            print(make.__name__, how, "StopIteration leaked")


# A StopIteration raised by a user iterator's __next__ still ends a loop inside a generator.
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


print("user iterator in generator", list(passthrough(Countdown(3))))

# ---- A running generator can't be resumed again ----
running = []


def reenter(how):
    me = running[-1]
    if how == "next":
        yield next(me)
    elif how == "for":
        for v in me:
            yield v
    elif how == "send":
        yield me.send(None)
    elif how == "close":
        yield me.close()
    elif how == "throw":
        yield me.throw(KeyError)
    else:
        yield from me


for how in ("next", "for", "send", "close", "throw", "yield from"):
    g = reenter(how)
    running.append(g)
    for outer in ("loop", "native"):
        try:
            if outer == "loop":
                for v in g:
                    pass
            else:
                list(g)
            print("reentered", how, outer, "no error")
        except ValueError as e:
            print("reentered", how, outer, "ValueError", e)
        g = reenter(how)
        running.append(g)


# A generator that a running frame holds (one level up) is running too.
def outer_gen():
    yield from inner_gen()


def inner_gen():
    yield 1
    yield next(holder[0])


holder = [outer_gen()]
try:
    print(list(holder[0]))
except ValueError as e:
    print("outer held", e)

# ---- pend_throw() waits for the next resume, however it comes ----
if hasattr(count(1), "pend_throw"):
    for how in ("for", "next", "list"):
        g = count(5)
        next(g)
        g.pend_throw(KeyError(how))
        try:
            if how == "for":
                for v in g:
                    pass
            elif how == "next":
                next(g)
            else:
                list(g)
        except KeyError as e:
            print("pending thrown", how, e)


# ---- Generators of other modules run in their own globals ----
def tagged_here(it):
    for v in it:
        yield (name, v)


print("helper", list(gen_helper.tagged(passthrough(count(2)))), name)
print("helper loops over ours", gen_helper.drain(tagged_here(count(2))), name)


ns = {"name": "exec", "source": passthrough}
exec("def tag(it):\n    for v in it:\n        yield (name, v)\nresult = [t for t in tag(source(range(2)))]\n", ns)
print("exec globals", ns["result"], name)
