# Dicts and sets of thousands of keys of every kind, grown through several rebuilds of tables too
# large for the caches: every key stays findable after deletions and regrowth, keys whose __hash__
# runs Python code (and allocates, so the heap may collect while a table is being rebuilt) move
# with the rest, and a __hash__ that raises during a rebuild leaves the container as it was.
# stress: collect every 100 allocations


class Point:
    fail = False

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __hash__(self):
        if Point.fail:
            raise ValueError("no hash now")
        return hash((self.x, self.y))

    def __eq__(self, other):
        return isinstance(other, Point) and self.x == other.x and self.y == other.y


def keys_of(kind, n):
    if kind == "str":
        return ["k%d" % i for i in range(n)]
    if kind == "tuple":
        return [(i % 50, i // 50) for i in range(n)]
    if kind == "float":
        return [i + 0.5 for i in range(n)]
    if kind == "point":
        return [Point(i % 70, -(i // 70)) for i in range(n)]
    return [i * 13 for i in range(n)]


N = 3000
for kind in ("int", "str", "tuple", "float", "point"):
    keys = keys_of(kind, N)
    d = {}
    s = set()
    for i, k in enumerate(keys):
        d[k] = i
        s.add(k)
    found = all(d[k] == i for i, k in enumerate(keys)) and all(k in s for k in keys)
    # Remove every third key, then add the removed ones back with new values, and more.
    for k in keys[::3]:
        del d[k]
        s.discard(k)
    gone = not any(k in d or k in s for k in keys[::3])
    kept = all(d[k] == i for i, k in enumerate(keys) if i % 3) and all(k in s for k in keys[1::3])
    for k in keys[::3]:
        d[k] = -1
        s.add(k)
    back = all(d[k] == (-1 if i % 3 == 0 else i) for i, k in enumerate(keys)) and len(s) == N
    more = keys_of(kind, 2 * N)[N:]
    for k in more:
        d[k] = 0
        s.add(k)
    grown = len(d) == 2 * N and len(s) == 2 * N and all(k in d and k in s for k in keys + more)
    # Iteration meets every key once.
    listed = sorted(map(repr, keys + more))
    iterated = sorted(map(repr, d)) == listed and sorted(map(repr, s)) == listed
    print(kind, found, gone, kept, back, grown, iterated, len(d), len(s))

# A __hash__ that raises when the table is rebuilt: the insertion fails, nothing else changes.
for container in ("dict", "set"):
    points = [Point(i, i) for i in range(3000)]
    c = {} if container == "dict" else set()
    for p in points:
        if container == "dict":
            c[p] = p.x
        else:
            c.add(p)
    Point.fail = True
    added = []
    error = None
    for j in range(100000):
        try:
            if container == "dict":
                c[j] = j
            else:
                c.add(j)
        except ValueError as e:
            error = str(e)
            break
        added.append(j)
    Point.fail = False
    intact = len(c) == len(points) + len(added) and all(p in c for p in points) and all(j in c for j in added)
    values = container == "set" or all(c[p] == p.x for p in points)
    print(container, error, j not in c, intact, values)
    if container == "dict":
        c[j] = j
    else:
        c.add(j)
    print(container, j in c, len(c) == len(points) + len(added) + 1)
