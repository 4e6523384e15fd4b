# Coroutines: async functions make coroutine objects, await delegates to coroutines and to objects
# with __await__, and the result arrives as StopIteration's value.


async def inner(x):
    return x + 1


async def outer():
    a = await inner(1)
    b = await inner(a)
    return a, b


c = outer()
print(type(c).__name__, type(outer).__name__)
try:
    c.send(None)
except StopIteration as e:
    print("result", e.value)


class Awaitable:
    def __await__(self):
        received = yield "suspended"
        return ("resumed with", received)


async def uses_awaitable():
    return await Awaitable()


c = uses_awaitable()
print(c.send(None))
try:
    c.send("value")
except StopIteration as e:
    print("result", e.value)


async def raises():
    await inner(0)
    raise ValueError("inside coroutine")


try:
    raises().send(None)
except ValueError as e:
    print("ValueError:", e)

c = uses_awaitable()
c.send(None)
try:
    c.throw(KeyError("thrown in"))
except KeyError as e:
    print("thrown through await:", repr(e))
