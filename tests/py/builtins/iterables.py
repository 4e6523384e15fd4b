# Built-ins that consume or wrap iterables: all, any, sum, min, max, sorted, enumerate, filter, map,
# zip, reversed, iter and next.


def gen(*items):
    yield from items


print(all([]), all([1, 0]), all(gen(1, 2)), any([]), any([0, 2]), any(gen(0, "")), all(x > 0 for x in range(1, 4)))
print(sum([1, 2, 3]), sum([1, 2], 10), sum([[1], [2]], []), sum((0.5, 0.25)), sum(range(101)), sum([], start=5), sum(gen(2 ** 40, 1)))

# min and max: one iterable or several arguments, key and default; the first of equal items wins.
print(min(3, 1, 2), max(3, 1, 2), min([4, 2, 8]), max("hello"), min(gen(5, 3)), max([1, 3, 3.0], key=abs))
print(min([-4, 3], key=abs), max([1, -5], key=abs), min([], default=5), max([], default=None), min([2], default=0))
print(max([(1, "a"), (1, "b")], key=lambda p: p[0]), min(["bb", "a", "cc"], key=len), max(["bb", "a", "cc"], key=len))


# Whatever sorts has a minimum and a maximum: a class that only defines __lt__.
class Rank:
    def __init__(self, v, tag):
        self.v, self.tag = v, tag

    def __lt__(self, other):
        return self.v < other.v


ranks = [Rank(2, "a"), Rank(5, "b"), Rank(1, "c"), Rank(5, "d"), Rank(1, "e")]
print(max(ranks).tag, min(ranks).tag, max(*ranks).tag, min(ranks[0], ranks[1]).tag, sorted(ranks)[-1].tag)
nan = float("nan")
print(max([nan, 1.0]), max([1.0, nan]), min([nan, 1.0]), min([1.0, nan]), max(2, 2.0), min(2.0, 2))
for call in (lambda: min(), lambda: min([]), lambda: max(gen()), lambda: min(1, 2, default=0), lambda: max([1], bad=1), lambda: min([1, "a"])):
    try:
        print(call())
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

# sorted: stable, reverse keeps the order of equal items, key called once per item.
calls = []


def key(v):
    calls.append(v)
    return v[0]


pairs = [(1, "b"), (0, "z"), (1, "a"), (0, "y")]
print(sorted(pairs, key=key), len(calls), sorted(pairs, key=key, reverse=True))
print(sorted([3, 1, 2]), sorted([3, 1, 2], reverse=True), sorted("cab"), sorted({3: 0, 1: 0}), sorted(gen(2, 1)), sorted([]))
for call in (lambda: sorted([1], len), lambda: sorted([1, "a"]), lambda: sorted(5)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)

# enumerate, filter, map, zip.
print(list(enumerate("ab")), list(enumerate("ab", 5)), list(enumerate("ab", start=-1)), list(enumerate([], 3)))
print(list(enumerate("a", 2 ** 40)))
print(list(filter(None, [0, 1, "", "x", None, []])), list(filter(lambda v: v > 1, gen(1, 2, 3))))
print(list(map(abs, [-1, 2])), list(map(lambda a, b: a + b, [1, 2, 3], [10, 20])), list(map(pow, [2, 3], [2, 2], [3, 5])))
print(list(zip([1, 2, 3], "ab")), list(zip()), list(zip([1])), list(zip(gen(1, 2), gen(3, 4), gen(5, 6))))
e = enumerate(["x", "y"])
print(next(e), next(e), next(e, "end"), iter(e) is e)
for call in (lambda: enumerate(), lambda: enumerate([], "a"), lambda: filter(len), lambda: map(len), lambda: zip(1), lambda: list(map(len, [1]))):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)

# reversed: sequences by index, or the object's own __reversed__.


class Rev:
    def __reversed__(self):
        return iter("zyx")


print(list(reversed([1, 2, 3])), list(reversed("abc")), list(reversed(range(4))), list(reversed((1, 2))), list(reversed(Rev())), list(reversed([])))
try:
    reversed(gen(1))
except TypeError as e:
    print("TypeError", e)

# iter and next.
it = iter([1, 2])
print(next(it), next(it), next(it, "done"), next(it, None))
try:
    next(it)
except StopIteration:
    print("StopIteration")


def counter():
    n = [0]

    def step():
        n[0] += 1
        return n[0]
    return step


print(list(iter(counter(), 4)), list(iter(counter(), 1)))
ci = iter(counter(), 2)
print(next(ci), next(ci, "stopped"), next(ci, "still stopped"))
for call in (lambda: iter(5), lambda: next([1]), lambda: iter([], 1)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)


def returns_value():
    yield 1
    return "result"


g = returns_value()
next(g)
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.args)
