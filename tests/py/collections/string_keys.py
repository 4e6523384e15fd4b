# Dicts and sets keyed by strings in every form they take: interned names, heap strings made at run
# time (equal texts in distinct objects), texts too long to have their hash computed when made, and
# tuples holding any of these. Equal keys must meet in one slot whatever their form; unequal keys
# of equal length or equal hash-relevant parts must stay apart.
# stress: collect every 2000 allocations


def heap(s):
    # A new string object with the text of s: a heap string unless that text is interned already.
    return "".join(list(s))


def fresh(i):
    # A text that no literal of this program spells, made at run time: a heap string.
    return "".join(["f", "r", "%d" % i])


# Interning a text that heap strings already hold (as an attribute name does) leaves both forms.
heaps = [fresh(i) for i in range(4)]
class C:
    pass
for h in heaps:
    setattr(C, h, 1)
interned = sorted(k for k in C.__dict__ if k.startswith("fr"))
long_a = "q" * 300 + "a"
long_b = "q" * 300 + "b"
cases = [
    ("interned keys, heap lookups", interned, heaps),
    ("heap keys, interned lookups", heaps, interned),
    ("heap keys, other heap lookups", [fresh(i) for i in range(10, 14)], [fresh(i) for i in range(10, 14)]),
    ("long keys", [long_a, long_b], [heap(long_a), heap(long_b)]),
    ("same length, last byte differs", [fresh(i) for i in range(20, 30)], [fresh(i) for i in range(20, 30)]),
]
for title, keys, probes in cases:
    d = {}
    for i, k in enumerate(keys):
        d[k] = i
    s = set(keys)
    found = [d.get(p, -1) for p in probes]
    print(title, found, [p in s for p in probes], len(d), len(s))
    # Storing through the other form replaces the value, never adds a second key.
    for p in probes:
        d[p] = d[p] + 100
        s.add(p)
    print(" ", len(d), len(s), sorted(d.values()))
    for p in probes:
        del d[p]
        s.remove(p)
    print(" ", len(d), len(s))

# Texts that differ only past a shared prefix, in a table large enough to collide in slots.
words = [heap("w%05d" % i) for i in range(3000)]
d = {w: i for i, w in enumerate(words)}
print(len(d), all(d[heap("w%05d" % i)] == i for i in range(3000)), heap("w03000") in d, "w02999" in d)
print(sum(1 for i in range(0, 3000, 7) if heap("w%05d" % i) in set(words[::7])))

# Tuples hash and compare by their items' values, whatever form each item takes.
pairs = [("ka", "lo"), (heap("ka"), heap("lo")), ("ka", heap("lo")), (long_a, 1), (heap(long_a), 1)]
print([hash(t) == hash(pairs[0]) for t in pairs[:3]], hash(pairs[3]) == hash(pairs[4]))
print(hash(("ka", "lo")) != hash(("lo", "ka")), hash((1, 2)) != hash((2, 1)))
t = {}
for p in pairs:
    t[p] = t.get(p, 0) + 1
print(sorted(t.values()), len(t))
grid = {(x, y): x * 100 + y for x in range(-20, 20) for y in range(-20, 20)}
print(len(grid), grid[(-20, 19)], grid[(3, -4)], (20, 0) in grid, all(grid[(y, x)] == y * 100 + x for x, y in grid))
nested = {((1, heap("a")), (2, "b")): "n"}
print(nested[((1, "a"), (2, heap("b")))], ((1, "a"), (2, "c")) in nested)

# Sorting tuples whose first items are equal texts in both forms: the second items decide.
rows = [(interned[1], 3), (heaps[1], 1), (interned[0], 9), (heaps[1], 2), (heaps[0], 0)]
print(sorted(rows), sorted(rows, reverse=True)[:2])
print(sorted([(w, -i) for i, w in enumerate(heaps + interned)]))
