# Integers around the machine-word limits: operands and results on both sides of 2**30, 2**31,
# 2**32, 2**62, 2**63 and 2**64, through every operator, so that arithmetic done in a word agrees with
# arithmetic done in digits and hands over to it exactly where a word no longer holds the result.

edges = [0, 1, -1, 7, -7, 2**30 - 1, -2**30, 2**30, 2**31 - 1, -2**31, 2**31, 2**32 + 5, -2**32 - 3,
         3037000499, -3037000499, 2**62, -2**62, 2**63 - 1, -2**63 + 1, -2**63, 2**63, 2**64 + 1, -2**64]
ops = (
    ("+", lambda a, b: a + b), ("-", lambda a, b: a - b), ("*", lambda a, b: a * b),
    ("&", lambda a, b: a & b), ("|", lambda a, b: a | b), ("^", lambda a, b: a ^ b),
    ("<", lambda a, b: a < b), ("<=", lambda a, b: a <= b), ("==", lambda a, b: a == b),
    (">", lambda a, b: a > b), (">=", lambda a, b: a >= b), ("!=", lambda a, b: a != b),
)
for name, f in ops:
    for a in edges:
        row = []
        for b in edges:
            r = f(a, b)
            row.append(r)
        print(name, a, row)
for a in edges:
    row = []
    for b in edges:
        if b == 0:
            continue
        row.append((a // b, a % b, divmod(a, b)))
    print("//%", a, row)
for a in edges:
    print(">>", a, [a >> n for n in (0, 1, 30, 31, 62, 63, 64, 100)], "<<", [a << n for n in (1, 33)])

# in-place forms, bools on either side, results that fold back to small integers
x = 2**40
x += 1
x -= 2**40
x *= 3
print(x, type(x).__name__, x == 3, hash(x) == hash(3))
y = 46341 * 46341
y //= 46341
print(y, y == 46341, {46341: "found"}[y])
print(True + (2**62), (2**62) * False, 2**31 & True, (2**31 + 1) % 2)
for bad in ((2**40, 0, "//"), (2**40, 0, "%"), (-2**40, 0, "divmod")):
    try:
        if bad[2] == "//":
            bad[0] // bad[1]
        elif bad[2] == "%":
            bad[0] % bad[1]
        else:
            divmod(bad[0], bad[1])
    except ZeroDivisionError:
        print(bad[2], "ZeroDivisionError")
try:
    (2**40) >> -1
except ValueError as e:
    print("ValueError", e)

# a recurrence that leaves the small range at every step
s = 7
for i in range(1000):
    s = (s * 1103515245 + 12345) % 2147483648
print(s)
