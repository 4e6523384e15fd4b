# set() and frozenset() of a list or a tuple: every distinct item once, whatever the share of
# duplicates, and a list that an item's __hash__ changes while the set is being built.
# stress: collect every 500 allocations

cases = [
    ("empty list", []),
    ("empty tuple", ()),
    ("one item", [7]),
    ("all distinct", list(range(50))),
    ("all the same", [3] * 1000),
    ("few distinct among many", [i % 5 for i in range(2000)]),
    ("strings and tuples", ["a", "b", "a", (1, 2), (1, 2), (2, 1), "b" * 2]),
    ("equal numbers of different types", (1, 1.0, True, 2, 2.0, 0, False, 0.0)),
]
for title, items in cases:
    s = set(items)
    f = frozenset(items)
    print(title, len(s), len(f), s == f, sorted(s, key=repr)[:6])
    # A set built from duplicates grows and shrinks as usual afterwards.
    for i in range(100, 140):
        s.add(i)
    for i in range(100, 140, 2):
        s.discard(i)
    print(" ", len(s), all(i in s for i in range(101, 140, 2)), any(i in s for i in range(100, 140, 2)))

# Large inputs: mostly duplicates, then all distinct.
big = [i % 300 for i in range(100000)]
s = set(big)
print(len(s), min(s), max(s), sum(s), 299 in s, 300 in s)
s = set(tuple(range(30000)))
print(len(s), sum(s), 29999 in s, -1 in s)


class Shrinker:
    # Hashing one of these empties the list the set is being built from.
    def __init__(self, target, n):
        self.target = target
        self.n = n

    def __hash__(self):
        del self.target[:]
        return self.n

    def __eq__(self, other):
        return self is other


victim = [0, 1, 2]
victim.insert(1, Shrinker(victim, 5))
victim.extend(range(10, 400))
s = set(victim)
print(len(s), 0 in s, 1 in s, len(victim))
