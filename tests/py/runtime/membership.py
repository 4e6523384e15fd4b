# `in` and `not in` on sets, frozensets and dicts (and the types that only look like them), and `not`
# on every kind of value: what the quick paths for the plain types must agree with.


class Key:
    def __init__(self, k):
        self.k = k

    def __hash__(self):
        return hash(self.k)

    def __eq__(self, other):
        return isinstance(other, Key) and self.k == other.k


class Picky(dict):
    def __contains__(self, key):
        return key == "yes"


class Counted(set):
    def __contains__(self, key):
        return "counted"  # any true value counts as True


class Falsy:
    def __bool__(self):
        return False


nan = float("nan")
s = {1, "a", (2, 3), Key(5)}
fs = frozenset(s)
d = {1: "one", "a": 2, (2, 3): None, Key(5): 0}
probes = [1, 1.0, True, "a", "b", (2, 3), (3, 2), Key(5), Key(6), None]
for container in (s, fs, d, list(s)):
    print(type(container).__name__, [p in container for p in probes], [p not in container for p in probes])

for container in (s, fs, d):
    try:
        [] in container
    except TypeError:
        print("unhashable probe raises for", type(container).__name__)
    try:
        {} not in container
    except TypeError:
        print("unhashable probe raises for", type(container).__name__)

print("yes" in Picky(), "no" in Picky(a=1), "a" in Picky(a=1), "a" not in Picky(a=1))
print(1 in Counted(), 1 not in Counted())

print([not v for v in (True, False, 0, 1, "", "x", [], [0], None, Falsy(), 0.0, nan)])

# inside a function and a loop, as the benchmarks use them
def count_hits(seen, keys):
    hits = misses = 0
    for k in keys:
        if k in seen:
            hits += 1
        if k not in seen:
            misses += 1
    return hits, misses


seen = set()
for i in range(0, 100, 3):
    seen.add(i)
print(count_hits(seen, range(100)), count_hits(dict.fromkeys(seen), range(100)), count_hits(frozenset(), [1]))
