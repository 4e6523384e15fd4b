# list.sort: stable, with a key called once per item, reverse keeping equal items in order; a failed
# sort leaves the list as it was.

pairs = [(1, "a"), (0, "b"), (1, "c"), (0, "d"), (2, "e"), (1, "f")]
p = pairs[:]
p.sort(key=lambda t: t[0])
print(p)
p = pairs[:]
p.sort(key=lambda t: t[0], reverse=True)
print(p)
l = [3, 1, 2]
l.sort(reverse=True)
print(l)
l = ["pear", "apple", "fig", "apples", "Zed", ""]
l.sort()
print(l)
l.sort(key=len)
print(l)
calls = []
def key(x):
    calls.append(x)
    return -x
l = [5, 3, 9, 1]
l.sort(key=key)
print(l, len(calls))
print([].sort(), [1].sort())
f = [2.5, -1, 3, 0.5, True]
f.sort()
print(f)
# many equal keys, long enough for several merge passes
seed = 12345
items = []
for i in range(300):
    seed = (seed * 1103515245 + 12345) % 2147483648
    items.append(((seed >> 16) % 7, i))
items.sort(key=lambda t: t[0])
ok = True
for i in range(1, len(items)):
    a, b = items[i - 1], items[i]
    if a[0] > b[0] or (a[0] == b[0] and a[1] > b[1]):
        ok = False
print("stable", ok, items[0], items[-1])
items.sort(key=lambda t: t[1], reverse=True)
print(items[0], items[-1])
bad = [3, 1, "x", 2]
try:
    bad.sort()
except TypeError as e:
    print("TypeError")
print(bad)
try:
    [1, 2].sort(1)
except TypeError as e:
    print("TypeError")
try:
    [1, 2].sort(cmp=1)
except TypeError as e:
    print("TypeError")
class K:
    def __init__(self, v):
        self.v = v
    def __lt__(self, other):
        return self.v < other.v
    def __repr__(self):
        return "K(%d)" % self.v
ks = [K(3), K(1), K(2)]
ks.sort()
print(ks)
