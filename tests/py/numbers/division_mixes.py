# Division and remainder of small ints, and arithmetic mixing floats with ints, on both sides of the
# small-int boundaries. Every result here is exact in any float precision.
BOUND = 2 ** 30
ints = [0, 1, -1, 2, -2, 3, -3, 7, -7, 100, -100, BOUND - 1, -BOUND, BOUND, -BOUND - 1, 2 ** 40, -(2 ** 40)]

for a in ints:
    for b in ints:
        if b == 0:
            for name, f in (('//', lambda: a // b), ('%', lambda: a % b), ('/', lambda: a / b)):
                try:
                    f()
                    print(a, name, b, 'no error')
                except ZeroDivisionError:
                    pass
            continue
        q, r = a // b, a % b
        assert q * b + r == a, (a, b)
        assert r == 0 or (r < 0) == (b < 0), (a, b)
        print(a, b, q, r, type(q).__name__)

# The one quotient of two small ints that leaves the small range.
print(-BOUND // -1, type(-BOUND // -1).__name__, -BOUND % -1)

# In-place forms take the same paths.
x = 1000
x //= 7
x %= 13
print(x)
x = -1000
x //= 7
x %= -13
print(x)

# True division: ints and floats in any mix, with exactly representable results.
cases = [(7, 2), (-7, 2), (7, -2), (1, 4), (3.0, 2), (3, 2.0), (0.5, 0.25), (-0.5, 4), (0, 5), (0, -5),
         (0.0, -5), (6, 3), (-6, 3), (1024, 2), (-4096, 4)]
for a, b in cases:
    r = a / b
    print(a, b, r, type(r).__name__)
    y = a
    y /= b
    assert y == r
for a, b in ((1, 0), (1.0, 0), (1, 0.0), (0.0, 0.0), (-3, -0.0)):
    try:
        print(a / b)
    except ZeroDivisionError:
        print(a, b, 'ZeroDivisionError')

# Floats with ints on either side of + - *.
for a, b in ((2, 0.5), (0.5, 2), (3, -0.25), (-0.25, 3), (0.75, 1), (1, 0.75), (1024, 0.5), (-4, -0.125)):
    print(a + b, a - b, a * b, b - a)
x = 3
x += 0.5
x *= 2
x -= 1
print(x, type(x).__name__)
