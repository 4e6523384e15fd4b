# Generator instances: next, send, throw, close and pend_throw, their results and their errors.


def echo():
    received = yield "ready"
    while True:
        try:
            received = yield ("got", received)
        except ValueError as e:
            received = yield ("caught", e.args[0])


g = echo()
print(next(g))
print(g.send(1))
print(g.send(2))
print(g.throw(ValueError("v")))
print(g.send(3))
print(g.throw(ValueError, ValueError("instance")))
g.close()
try:
    next(g)
except StopIteration:
    print("closed generator is exhausted")


def returns():
    yield 1
    return "result"


g = returns()
print(next(g))
try:
    next(g)
except StopIteration as e:
    print("StopIteration value:", e.value)
try:
    next(g)
except StopIteration as e:
    print("again:", e.value)

g = returns()
next(g)
try:
    g.send(None)
except StopIteration as e:
    print("send -> StopIteration", e.args)


def plain_return():
    yield 1


g = plain_return()
next(g)
try:
    g.send(None)
except StopIteration as e:
    print("return None -> StopIteration", e.args)

# Errors.
g = echo()
try:
    g.send(1)
except TypeError as e:
    print("TypeError:", e)


def ignores_exit():
    while True:
        try:
            yield 1
        except GeneratorExit:
            print("ignoring GeneratorExit")


g = ignores_exit()
next(g)
try:
    g.close()
except RuntimeError as e:
    print("RuntimeError:", e)


def raises_stop():
    yield 1
    raise StopIteration("inside")


g = raises_stop()
next(g)
try:
    next(g)
except RuntimeError as e:
    print("RuntimeError:", e)


def reentrant():
    yield me.send(None)


me = reentrant()
try:
    next(me)
except ValueError as e:
    print("ValueError:", e)


def cleanup():
    try:
        yield 1
        yield 2
    finally:
        print("cleanup runs on close")


g = cleanup()
next(g)
print(g.close())
print(cleanup().close(), "(never started: nothing runs)")


def close_raises_other():
    try:
        yield 1
    except GeneratorExit:
        raise KeyError("from close")


g = close_raises_other()
next(g)
try:
    g.close()
except KeyError as e:
    print("close propagates:", repr(e))

# throw() into a generator that doesn't catch: the exception comes out.
g = plain_return()
next(g)
try:
    g.throw(IndexError("thrown"))
except IndexError as e:
    print("thrown through:", e)
try:
    next(g)
except StopIteration:
    print("finished after throw")

# pend_throw stores an exception for the next resume.
g = echo()
print(next(g), g.send(1))
print(g.pend_throw(ValueError("pending")))
print(next(g))
print(g.pend_throw(KeyError("first")), g.pend_throw(None) is not None)
print(g.send(5))

# Generator expressions and iteration.
print([x * 2 for x in (y for y in range(5) if y % 2)])
gen = (i for i in range(3))
print(next(gen), [v for v in gen], [v for v in gen])
