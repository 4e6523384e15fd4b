# Generators resumed from bytecode in long and deep chains: pipelines abandoned mid-loop are
# collected, a deep chain runs, and the recursion limit stops a runaway chain at the same depth every
# time, whatever way its frames were left.
# stress: collect every 200 allocations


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


def nested_from(depth):
    global reached
    reached = depth
    if depth == 0:
        yield "delegated"
        return
    yield from nested_from(depth - 1)


# ---- Abandoned generators are collected ----
import gc

for i in range(2000):
    p = scale(keep(lambda v: True, passthrough(count(100))), 2)
    for v in p:
        if v > 2:
            break
    next(passthrough(count(5)))
gc.collect()
print("abandoned pipelines", v, list(scale(passthrough(count(3)), 2)))


# ---- Deep chains: recursion stops at the same depth each time ----
def nested(depth):
    global reached
    reached = depth
    if depth == 0:
        yield "bottom"
        return
    for v in nested(depth - 1):
        yield v


print("deep chain", list(nested(150)), list(nested_from(150)))


def climb(make):
    global reached
    n = 10
    while True:
        try:
            for v in make(n):
                pass
        except RuntimeError as e:
            return n, str(e)
        n *= 2


for make in (nested, nested_from):
    depths = []
    for attempt in range(6):
        reached = -1
        limit, message = climb(make)
        depths.append((limit, reached))
    print("recursion", make.__name__, "recursion" in message, len(set(depths)) == 1)
print("still runs", list(passthrough(count(3))))
