# A dict and a set grown past 40,000 keys, whose rebuilds move keys in batches, while the keys'
# __hash__ methods allocate, so that the heap collects in the middle of a rebuild: nothing the
# table holds, old or new, may be lost.
# stress: collect every 1000 allocations


class Key:
    def __init__(self, n):
        self.n = n

    def __hash__(self):
        return hash(("key", self.n))

    def __eq__(self, other):
        return isinstance(other, Key) and self.n == other.n


N = 40000
keys = [Key(i) if i % 2 else "s%d" % i for i in range(N)]
d = {}
s = set()
for i, k in enumerate(keys):
    d[k] = i
    s.add(k)
print(len(d), len(s))
print(all(d[k] == i for i, k in enumerate(keys)), all(k in s for k in keys))
print(all(d[Key(i)] == i for i in range(1, N, 2)), all(("s%d" % i) in s for i in range(0, N, 2)))
print(Key(N + 1) in d, Key(-1) in s, "s1" in d, sum(d.values()) == N * (N - 1) // 2)
