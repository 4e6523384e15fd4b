# Generator resumption: the cost of stepping a generator whose body does almost nothing, from a for
# loop, from a native consumer (sum over a generator expression), through a chain of generators each
# pulling from the next, and by send(). An argument picks one shape (loop, sum, chain, send) and a
# second the count, so that an instruction profile can be taken of one shape at two sizes.
import sys


def count(n):
    i = 0
    while i < n:
        yield i
        i += 1


def passthrough(it):
    for v in it:
        yield v


def echo():
    v = 0
    while True:
        v = yield v


def loop(n):
    t = 0
    for v in count(n):
        t ^= v
    return t


def native_sum(n):
    return sum(1 for v in range(n))


def chain(n):
    t = 0
    for v in passthrough(passthrough(count(n))):
        t ^= v
    return t


def send(n):
    g = echo()
    next(g)
    t = 0
    i = 0
    while i < n:
        t ^= g.send(i)
        i += 1
    return t


SHAPES = {'loop': loop, 'sum': native_sum, 'chain': chain, 'send': send}

shape = sys.argv[1] if len(sys.argv) > 1 else None
n = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
if shape is None:
    for name in ('loop', 'sum', 'chain', 'send'):
        print(name, SHAPES[name](n))
else:
    print(shape, SHAPES[shape](n))
