# sum, any, all, list, tuple, sorted, min and max over a generator that the loop steps in place:
# every kind of item, the totals that leave a word, early ends, raises from either side, and
# generators touched mid-way.

def gen_of(items):
    for v in items:
        yield v

# sum: (label, items) and the total with start 0, as python3 computes it.
SUMS = [
    ("empty", []),
    ("small ints", [1, 2, 3, -4]),
    ("word-sized products", [x * 1000003 for x in range(50)]),
    ("crossing the word", [2**62, 2**62, 2**62, -5]),
    ("big from the start", [2**100, 1, -(2**100)]),
    ("bools", [True, True, False]),
    ("floats", [0.5, 0.25, 1.5]),
    ("ints then floats", [1, 2, 0.5, 3]),
    ("floats then ints", [0.5, 1, 2**10]),
    ("negative word ints", [-(2**40), -(2**40), 7]),
]
for label, items in SUMS:
    print("sum", label, sum(v for v in items), sum(gen_of(items)))

class Money:
    def __init__(self, cents):
        self.cents = cents
    def __add__(self, other):
        if isinstance(other, Money):
            return Money(self.cents + other.cents)
        return Money(self.cents + other)
    __radd__ = __add__
print("sum objects", sum(Money(c) for c in (5, 10, 20)).cents)

# any and all: where the answer is found decides how far the generator ran.
def traced(items, seen):
    for v in items:
        seen.append(v)
        yield v

class Truth:
    def __init__(self, value):
        self.value = value
    def __bool__(self):
        return self.value

TRUTHS = [
    [], [0, 0, 0], [0, 3, 0], [None, False, 0], [1, 1, 1], [1, 0, 1], [True, "", 2],
    [Truth(False), Truth(True), 5], [0.0, 2.5], [[], [1]],
]
for items in TRUTHS:
    seen_any, seen_all = [], []
    r_any = any(traced(items, seen_any))
    r_all = all(traced(items, seen_all))
    print("any/all", len(items), r_any, len(seen_any), r_all, len(seen_all))

# any() leaves the generator suspended where it stopped: it goes on from there.
g = (v for v in range(10))
print("after any", any(v > 3 for v in g), any(v == 6 for v in g), next(g), list(g))

# list: every length around the growth steps of a list.
for n in (0, 1, 3, 4, 5, 8, 9, 17, 100):
    got = list(i * i for i in range(n))
    print("list", n, len(got), got[-1:] if got else got, got == [i * i for i in range(n)])
print("list mixed", list(gen_of([1, "a", None, (2,), 2.5])))

# tuple, sorted, min and max: (label, items) for each, through a generator expression and a
# generator function.
COLLECTED = [
    ("empty", []),
    ("one", [4]),
    ("small ints", [5, -3, 9, 9, 0, -3]),
    ("word ints", [2**40, -(2**41), 7]),
    ("big ints", [2**100, 2**99, -(2**101)]),
    ("mixed numbers", [2, 1.5, True, -0.5]),
    ("texts", ["pear", "apple", "fig", "apple"]),
    ("tuples", [(2, "b"), (1, "z"), (2, "a")]),
    ("long", [i * 7919 % 1009 for i in range(300)]),
]
for label, items in COLLECTED:
    t = tuple(v for v in items)
    s = sorted(gen_of(items))
    try:
        lo = min(v for v in items)
        hi = max(gen_of(items))
    except ValueError:
        lo = hi = "empty"
    print("collected", label, len(t), t[:4], s[:4], s[-2:], lo, hi)

# Ties: min and max keep the first of equal items.
class Keyed:
    def __init__(self, key, tag):
        self.key = key
        self.tag = tag
    def __lt__(self, other):
        return self.key < other.key
items = [Keyed(k, i) for i, k in enumerate([3, 1, 5, 1, 5])]
print("ties", min(v for v in items).tag, max(v for v in items).tag, [v.tag for v in sorted(v for v in items)])
print("small int ties", max(v for v in [True, 1, 1]), min(v for v in [0, False, 0.0]))
try:
    max(v for v in [1, "a"])
except TypeError:
    print("max TypeError")
try:
    sorted(v for v in [1, None])
except TypeError:
    print("sorted TypeError")

# A generator that delegates with yield from feeds the consumer through both frames.
def outer(n):
    yield from gen_of(range(n))
    yield from (v * 10 for v in range(n))
    return "done"
print("delegated", sum(outer(4)), list(outer(3)), any(outer(0)), all(outer(2)))

# Delegation to iterators that are not generators: lists, ranges, texts, a class with __next__.
def mixed():
    yield from [1, 2, 3]
    yield from range(4, 7)
    yield from "ab"
    x = yield from iter([9])
    return x
print("mixed", list(mixed()), tuple(mixed()), sorted(str(v) for v in mixed()), max(v for v in mixed() if type(v) is int))
class Tens:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        if self.n > 3:
            raise StopIteration
        return self.n * 10
def through_class():
    yield from Tens()
    yield 5
print("through class", sum(through_class()), list(through_class()), any(v > 25 for v in through_class()))

# Consumers nested in the generator's own expression.
print("nested", sum(sum(y for y in range(x)) for x in range(12)), list(list(y for y in range(x)) for x in range(4)))
print("nested any", any(all(y < x for y in range(x)) for x in range(5)))

# Exceptions out of the generator reach the caller; the generator is finished.
def failing(n):
    for v in range(n):
        yield v
    raise ValueError("after %d" % n)

for name, consumer in (("sum", sum), ("list", list), ("any", any), ("all", all)):
    g = failing(3)
    try:
        print("ended early", name, consumer(v - 1 for v in g), list(g))
    except ValueError as e:
        print("raised in generator", name, e, list(g))

# A StopIteration escaping the body becomes RuntimeError.
def stopper():
    yield 1
    raise StopIteration
for name, consumer in (("sum", sum), ("list", list), ("all", all)):
    try:
        consumer(stopper())
    except RuntimeError as e:
        print("stop escaped", name, e)

# Exceptions out of the consumer's own step leave the generator suspended, not finished.
g = gen_of([1, 2, "three", 4])
try:
    sum(g)
except TypeError:
    print("sum TypeError, rest", list(g))
class Bad:
    def __bool__(self):
        raise ValueError("bool")
g = gen_of([0, Bad(), 7])
try:
    any(g)
except ValueError as e:
    print("any ValueError", e, list(g))

# Caught inside the generator's own handlers, the generator goes on feeding the consumer.
def guarded():
    for v in range(5):
        try:
            if v == 2:
                raise IndexError
            yield v
        except IndexError:
            yield -100
print("guarded", sum(guarded()), list(guarded()))

# The consumer's Python code touches the generator it consumes.
class Closer:
    def __init__(self, gen):
        self.gen = gen
    def __radd__(self, total):
        self.gen.close()
        return total + 1000
def with_closer():
    holder = []
    def body():
        yield 1
        yield holder[0]
        yield 5
    g = body()
    holder.append(Closer(g))
    return g
print("closed by consumer", sum(with_closer()))

class Reenter:
    def __init__(self):
        self.gen = None
    def __radd__(self, total):
        try:
            next(self.gen)
        except ValueError as e:
            print("re-entered:", e)
        return total
def with_reenter():
    r = Reenter()
    def body():
        yield 1
        yield r
        yield 2
    g = body()
    r.gen = g
    return g
print("re-entering consumer", sum(with_reenter()))

class Stepper:
    def __init__(self):
        self.gen = None
    def __radd__(self, total):
        return total + 100 * next(self.gen)
def with_stepper():
    s = Stepper()
    def body():
        yield 1
        yield s
        yield 7
        yield 9
    g = body()
    s.gen = g
    return g
print("stepped by consumer", sum(with_stepper()))

# pend_throw-style states, already started and already finished generators.
g = gen_of([1, 2, 3])
next(g)
print("started", sum(g), sum(g), list(g))

# A deep chain of generators consumed at the end.
chain = gen_of(range(200))
for _ in range(50):
    chain = (v + 1 for v in chain)
print("chain", sum(chain))

# Consumers nested through recursion: a tree of sums, and runaway recursion stopped cleanly.
def tree(n):
    return sum(tree(n - 1) for _ in range(2)) if n else 1
print("tree", tree(8))
def runaway(n):
    return sum(runaway(n + 1) for _ in range(1))
try:
    runaway(0)
except RuntimeError:
    print("runaway recursion stopped")
def nested_gen(n):
    if n:
        yield max(nested_gen(n - 1))
    yield n
print("nested generators", list(nested_gen(150))[:3])

# Shadowed names are not the built-ins.
def sum(it):
    return "own sum"
print(sum(v for v in range(3)))
