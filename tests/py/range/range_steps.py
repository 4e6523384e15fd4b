# Ranges stepped by comprehensions, generator expressions and loops over a kept iterator: every
# step sign, empty and one-item ranges, values past the small-integer range, and an iterator shared
# between a loop and next().
BIG = 2**30
cases = [
    (0, 5, 1),
    (5, 0, -1),
    (0, 10, 3),
    (10, -10, -7),
    (3, 3, 1),
    (3, 4, 1),
    (4, 3, 1),
    (BIG - 2, BIG + 2, 1),
    (-BIG - 2, -BIG + 2, 1),
    (BIG + 1, BIG - 3, -2),
    (2**31 - 7, 2**31 - 1, 2),
    (-(2**31) + 8, -(2**31), -3),
]
for start, stop, step in cases:
    r = range(start, stop, step)
    listed = [v for v in r]
    print(start, stop, step, listed, sum(v - start for v in r), len(listed) == len(r))
    it = iter(r)
    first = [v for v, _ in zip(it, range(2))]
    print("  resumed", first, [v for v in it], list(it))

# The iterator keeps its place between loops that break and next().
it = iter(range(10))
for v in it:
    if v == 3:
        break
print("after break", next(it), [v * v for v in it])
print("nested", [(a, b) for a in range(3) for b in range(a, 3)])
print("genexpr in genexpr", sum(sum(b for b in range(a)) for a in range(6)))
