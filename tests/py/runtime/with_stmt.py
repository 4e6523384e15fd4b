# The with statement: __enter__/__exit__ on every way out of the block.


class Manager:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow

    def __enter__(self):
        print("enter", self.name)
        return self.name

    def __exit__(self, exc_type, exc, tb):
        print("exit", self.name, exc_type.__name__ if exc_type else None, repr(exc) if exc else None)
        return self.swallow


with Manager("plain") as value:
    print("body got", value)

try:
    with Manager("raises"):
        raise ValueError("boom")
except ValueError as e:
    print("propagated", e)

with Manager("swallows", swallow=True):
    raise KeyError("hidden")
print("after swallowed exception")


def returns_from_with():
    with Manager("return"):
        return "returned value"


print(returns_from_with())

for i in range(3):
    with Manager("loop"):
        if i == 0:
            continue
        if i == 1:
            break
print("loop finished, i =", i)

with Manager("outer"), Manager("inner") as inner_value:
    print("nested body", inner_value)


def with_in_try_finally():
    try:
        with Manager("in try"):
            return 1
    finally:
        print("finally after with")


print(with_in_try_finally())


class ExitRaises:
    def __enter__(self):
        return self

    def __exit__(self, *args):
        raise IndexError("from __exit__")


try:
    with ExitRaises():
        raise ValueError("original")
except IndexError as e:
    print("exit error replaces:", e, "context:", type(e.__context__).__name__)

try:
    with object():
        pass
except AttributeError as e:
    print("AttributeError:", e)


def generator_with():
    with Manager("in generator"):
        yield 1
        yield 2


g = generator_with()
print(next(g))
g.close()
