# Sets and dicts of small integers around zero, keys of other types equal to an integer, and
# __eq__ methods that change the container while a lookup compares keys.

# Negative and non-negative integers side by side, through `in`, add, remove and discard.
s = set()
for k in range(-12, 13):
    s.add(k)
print(len(s), sorted(s) == list(range(-12, 13)))
print([k for k in range(-20, 21) if k in s] == list(range(-12, 13)))
for k in range(-12, 13, 2):
    s.remove(k)
print(sorted(s))
print([k in s for k in (-13, -12, -11, 0, 1, 11, 12, 13)])
s.discard(-11)
s.discard(-11)
print(len(s), -11 in s, 11 in s)

# Backtracking churn over signed keys (differences of two counters), checked against a list.
d2 = set()
ref = []
def place(row, n):
    if row == n:
        return 1
    total = 0
    for c in range(n):
        k = row - c
        if k in d2:
            assert k in ref
            continue
        assert k not in ref
        d2.add(k)
        ref.append(k)
        total += place(row + 1, n)
        d2.remove(k)
        ref.remove(k)
    return total
print(place(0, 6), len(d2))

# Keys equal to an integer without being one: the integer finds them, in sets and dicts.
print(1 in {True}, 0 in {False}, 2 in {2.0}, 3 in {3.0, 4.0}, 5 in {5.5})
print(1 in {True: 'x'}, 2 in {2.0: 'y'}, {2.0: 'y'}[2])
t = {1.0, 2.0, 3.0}
t.add(2)
t.remove(3)
print(sorted(t), [type(x).__name__ for x in sorted(t)])

# An __eq__ that empties the set, and one that refills it, during a lookup.
class Clearing:
    def __init__(self, h, target):
        self.h = h
        self.target = target
    def __hash__(self):
        return self.h
    def __eq__(self, other):
        if self.target:
            t = self.target
            self.target = None
            t.clear()
        return False

s = set()
s.add(Clearing(5, s))
print(len(s), Clearing(5, None) in s, len(s))

class Growing:
    def __init__(self, h, target):
        self.h = h
        self.target = target
    def __hash__(self):
        return self.h
    def __eq__(self, other):
        if self.target is not None:
            t = self.target
            self.target = None
            for k in range(100):
                t.add(k)
        return self is other

# (the stored key's __eq__ is the one asked)
g = Growing(7, None)
s = {g}
g.target = s
probe = Growing(7, None)
print(probe in s, g in s, len(s), all(k in s for k in range(100)))
s.add(probe)
print(len(s), probe in s)

# The same for dicts: an __eq__ that empties the dict during a lookup, a store and a get.
class ClearingDict:
    def __init__(self, h, target):
        self.h = h
        self.target = target
    def __hash__(self):
        return self.h
    def __eq__(self, other):
        if self.target is not None:
            t = self.target
            self.target = None
            t.clear()
        return False
d = {}
d[ClearingDict(5, d)] = 1
print(len(d), ClearingDict(5, None) in d, len(d))
d[ClearingDict(5, d)] = 1
d[ClearingDict(5, None)] = 2
print(len(d), list(d.values()))
for n in range(200):
    d[n] = n
d[ClearingDict(5, d)] = 3
print(d.get(ClearingDict(5, None)), len(d))
