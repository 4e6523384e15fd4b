# Sets: construction, membership, the operators and their in-place forms, the methods, hashing and
# printing. Sets print in slot order, so the tests print sorted items.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)


def items(s):
    l = list(s)
    l.sort()
    return type(s).__name__ + str(l)

print(set(), {1}, items(set("abca")), items({3, 1, 2}), items(set(range(4))))
check("set([[]])", lambda: set([[]]))
check("set(1)", lambda: set(1))
s = {1, 2, 3}
f = {3, 4}
print(items(s | f), items(f | s), items(s ^ f), items(s & f), items(s - f), items(f - s))
print(s <= f, {3} < f, f < f, f <= f, f >= {3}, {3, 4} > f, s == {1, 2, 3}, s != f, s == [1, 2, 3])
check("s | [1]", lambda: s | [1])
print(2 in s, 7 in s, 3 in f, len(s), len(f), bool(set()), bool(f))
check("[] in s", lambda: [] in s)
t = {1}
t |= f
print(items(t))
t &= {4, 5}
print(items(t))
t ^= {4, 6}
print(items(t))
t -= {6}
print(items(t))
g = f
g |= {9}
print(items(g), items(f), g is f)
f = {3, 4}
m = {1, 2}
m.update([2, 5], "ab")
print(items([x for x in m if type(x) is int]), len(m))
m.difference_update("ab")
print(items(m))
print(items(m.union([7])), items(m.intersection([5, 1, 9], (5,))), items(m.difference([1], {2})))
print(items(m.symmetric_difference([5, 5, 6])), m.issubset([1, 2, 5, 8]), m.issuperset([1, 1]), m.isdisjoint("xyz"))
m.intersection_update([1, 2, 3])
print(items(m))
m.symmetric_difference_update({2, 3})
print(items(m))
m.add(4)
m.add(4)
m.discard(9)
m.discard(1)
print(items(m))
m.remove(3)
check("remove missing", lambda: m.remove(3))
print(m.pop(), m)
check("pop empty", lambda: set().pop())
c = f.copy()
print(c is f, items(c), items(s.copy()), c == f)
s.clear()
print(s, len(s))
check("hash(set())", lambda: hash(set()))
print(set(f) is f, set(f) == f)
print(items({x % 5 for x in range(20)}), items({"a", "b"} | {"c"}))
big = set()
for i in range(200):
    big.add(i * 7)
print(len(big), 7 * 199 in big, 5 in big)
for i in range(0, 200, 2):
    big.discard(i * 7)
print(len(big), 14 in big, 21 in big)
