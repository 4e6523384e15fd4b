# `yield from`: delegation to generators and other iterators, passing values, exceptions and close
# through, and the delegated generator's return value.


def inner():
    x = yield "inner 1"
    print("inner got", x)
    try:
        y = yield "inner 2"
    except KeyError as e:
        print("inner caught", repr(e))
        y = "after catch"
    print("inner got", y)
    return "inner result"


def outer():
    result = yield from inner()
    print("outer got result", result)
    yield "outer end"


g = outer()
print(next(g))
print(g.send("a"))
print(g.throw(KeyError("k")))
try:
    next(g)
except StopIteration:
    print("done")

# Delegation to a plain iterator and to a range.


def chain(*iterables):
    for it in iterables:
        yield from it


print([x for x in chain([1, 2], (3,), range(4, 6), chain([6], [7]))])


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration("countdown result")
        self.n -= 1
        return self.n


def delegate_to_custom():
    r = yield from Countdown(3)
    yield ("returned", r)


print([x for x in delegate_to_custom()])


class WithSendThrow:
    def __init__(self):
        self.n = 0

    def __iter__(self):
        return self

    def __next__(self):
        return self.send(None)

    def send(self, v):
        self.n += 1
        if self.n > 3:
            raise StopIteration(("sent result", v))
        return ("sent", v)

    def throw(self, exc):
        return ("threw", repr(exc))

    def close(self):
        print("custom close called")


def delegate_send():
    r = yield from WithSendThrow()
    yield r


g1 = delegate_send()
print(next(g1), g1.send("x"), g1.throw(ValueError("t")), g1.send("y"))
g2 = delegate_send()
next(g2)
g2.close()

# An exception raised by the delegate propagates through the delegating generator.


def failing():
    yield 1
    raise ValueError("from delegate")


def wrapper():
    try:
        yield from failing()
    except ValueError as e:
        yield ("wrapper caught", e.args[0])


print([x for x in wrapper()])

# close() reaches the innermost generator.


def innermost():
    try:
        yield 1
    finally:
        print("innermost closed")


def middle():
    try:
        yield from innermost()
    finally:
        print("middle closed")


g = middle()
next(g)
g.close()

# A generator that swallows GeneratorExit still ends the delegation with GeneratorExit.


def swallow():
    try:
        yield 1
    except GeneratorExit:
        print("swallowed")


def around_swallow():
    try:
        yield from swallow()
    except GeneratorExit:
        print("GeneratorExit reached the delegating generator")
        raise


g = around_swallow()
next(g)
g.close()
