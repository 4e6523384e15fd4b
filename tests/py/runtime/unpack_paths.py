# Unpacking assignments: a tuple of the right length is taken apart in place, in order; every other
# shape (wrong length, list, subclass, iterator) keeps the general rules and errors.
a, b, c = (1, "two", 3.0)
print(a, b, c)
t = tuple(range(10))
p0, p1, p2, p3, p4, p5, p6, p7, p8, p9 = t
print(p0, p1, p5, p8, p9)
(x,) = (42,)
print(x)
x, y = y, x = 1, 2
print(x, y)
first, (second, third), fourth = (1, (2, 3), 4)
print(first, second, third, fourth)


def walk(tree):
    if tree is None:
        return 0
    left, v, right = tree
    return walk(left) + v + walk(right)


def build(d):
    return None if d == 0 else (build(d - 1), d, build(d - 1))


print(walk(build(8)))

for shape in [(1, 2), (1, 2, 3, 4), (), [1, 2], [1, 2, 3]]:
    try:
        i, j, k = shape
        print("ok", type(shape).__name__, i, j, k)
    except ValueError as e:
        print(type(shape).__name__, len(shape), "ValueError", e)


class Triple(tuple):
    def __iter__(self):
        return iter(("sub", "class", "iter"))


u, v, w = Triple((7, 8, 9))
print(u, v, w)
g1, g2 = (n * n for n in (3, 4))
print(g1, g2)
try:
    q, r = 5
except TypeError as e:
    print("TypeError", e)
