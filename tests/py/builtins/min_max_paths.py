# min and max read the items of a tuple or list in place and compare small ints directly; the
# results must be those of iterating: the first of equal items, keys called once per item in
# order, and a list changed by a key function seen as its iterator would see it.
cases = [
    (3, -1, 7, -1, 7), (5,), (-2**30, 2**30 - 1, 0), (2, 2.0, 1.5, 2), (1.0, 1, True),
    (2**40, -2**40, 5), ("b", "a", "c"), ((1, 2), (1, 1), (0, 9)),
]
for c in cases:
    lst = list(c)
    print(min(c), max(c), min(lst), max(lst), min(iter(c)), max(iter(lst)),
          type(min(c)).__name__, type(max(c)).__name__)
    if len(c) > 1:
        print(" ", min(*c), max(*c))

# keys: called once per item, in order
seen = []


def key(v):
    seen.append(v)
    return -v


print(min((4, 9, 1), key=key), max([4, 9, 1], key=key), seen)

# a key that empties the list part-way: the scan stops where the list now ends
data = [5, 3, 8, 1, 9]


def shrinking(v):
    if v == 3:
        del data[2:]
    return v


print(max(data, key=shrinking), data)

# a key that appends: the new items are compared too, until the list stops growing
data = [1, 2]


def growing(v):
    if len(data) < 5:
        data.append(v + 10)
    return v


print(max(data, key=growing), data)

# empty tuples and lists, defaults, and keyword errors
print(min((), default="none"), max([], default=0), min((7,), default=0))
for call in (lambda: min(()), lambda: max([]), lambda: max((1, 2), bad=1), lambda: min((1, "a"))):
    try:
        call()
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)


class Rank:
    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v < other.v


ranks = tuple(Rank(v) for v in (3, 1, 3, 2))
print(max(ranks) is ranks[0], min(ranks) is ranks[1], max(list(ranks)).v)

# windows of a stream, as a pipeline computes them
total = 0
buf = []
for i in range(200):
    buf.append((i * 7919) % 101)
    if len(buf) == 4:
        w = tuple(buf)
        total += max(w) - min(w)
        buf.pop(0)
print(total)
