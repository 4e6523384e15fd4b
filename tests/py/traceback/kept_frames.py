# Tracebacks of exceptions kept after the functions that raised them are gone: every entry still
# names the right file, line and function, for raises through many frames and from many lines.
import gc
import traceback


def entries(exc):
    return [line.strip() for line in traceback.format_exception(exc, exc, exc.__traceback__)[1:-1]]


def make_thrower(n):
    # Each call makes new function objects, dropped once the exception is caught.
    def down(k):
        if k == 0:
            raise ValueError(n)
        return down(k - 1)

    return down


kept = []
for n in range(3):
    try:
        make_thrower(n)(n * 7)
    except ValueError as e:
        kept.append(e)
make_thrower = None
gc.collect()
junk = [[i] * 3 for i in range(20000)]  # reuses whatever the collection freed
junk = None

for e in kept:
    lines = entries(e)
    print(len(lines), lines[0], lines[1], lines[-1])


def long_function(i):
    x = 0
    if i == 0:
        raise KeyError("first")
    x += 1
    x += 2
    if i == 1:
        raise KeyError("second")
    for j in range(3):
        x += j
    if i == 2:
        {}[i]
    return x


for i in range(4):
    try:
        long_function(i)
        print(i, "returned")
    except KeyError as e:
        print(i, entries(e))


def reraise(k):
    try:
        if k == 0:
            raise IndexError("bottom")
        reraise(k - 1)
    except IndexError:
        raise


# Many caught in a loop; only the last one is looked at.
for i in range(500):
    try:
        reraise(5)
    except IndexError as e:
        last = e
print(entries(last))
# stress: collect every 100 allocations
