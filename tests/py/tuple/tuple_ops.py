# Tuples: construction, the shared empty tuple, printing, indexing and step-1 slicing, operators,
# hashing, the methods.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

print((), (1,), (1, 2), tuple(), tuple([1, 2]), tuple("ab"), tuple(range(3)), ((1,), (2, (3,))))
t = (1, 2, 3)
print(tuple(t) is t, tuple([]) is (), () is tuple())
print(t[0], t[-1], t[1:], t[:-1], t[5:], t[-100:100], t[1:1])
check("t[3]", lambda: t[3])
check("t[::2]", lambda: t[::2])
check("t[::-1]", lambda: t[::-1])
check("t['a']", lambda: t["a"])
print(t + (4,), t * 2, 0 * t, t * -1, () + (), t + () is t)
check("t + [4]", lambda: t + [4])
u = t
u += (9,)
print(u, t)
print((1, 2) < (1, 3), (1, 2) < (1, 2, 0), (2,) > (1, 9), (1, 2) == (1, 2), (1,) == [1], (1, "a") != (1, "b"))
check("(1,) < [1]", lambda: (1,) < [1])
check("(1,) < ('a',)", lambda: (1,) < ("a",))
print(2 in t, 5 not in t, t.count(2), (1, 1, 2).count(1), t.index(3), ("a", "b", "a").index("a", 1))
check("index missing", lambda: t.index(7))
print(hash((1, "a")) == hash((1, "a")), hash(()) == hash(()), {(1, 2): "pair"}[(1, 2)])
check("hash((1, []))", lambda: hash((1, [])))
a, b, c = t
print(a, b, c, len(t), bool(()), bool((0,)))
print(str((1, "x")), repr(("y",)))
