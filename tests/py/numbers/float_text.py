# Float text round trips: every printed form reads back as the same stored value, and repr uses the
# fewest significant digits that do. The values cover every binary exponent, subnormals, and
# decimal fractions, products and quotients that land between short decimals.
vals = []
for k in range(-149, 128):
    vals.append(2.0 ** k)
    vals.append(-(2.0 ** k) * 1.75)
seed = 7
for i in range(1, 700):
    vals.append(i * 0.001)
    vals.append(1 / i)
    vals.append(i * 1.1e10)
    vals.append(i * 3.3e-12)
    seed = (seed * 1103515245 + 12345) % 2147483648
    vals.append(seed / 7.0)
    vals.append(seed * 1e-30)
    vals.append(seed * 1e25)
print(len(vals))

bad = []
for x in vals:
    for text in (repr(x), str(x), "%.9g" % x, "{:.9e}".format(x), "{}".format(x), "%r" % x):
        if float(text) != x:
            bad.append((text, x))
print("round trips failing:", bad[:5])


def digits(text):
    m = text.split("e")[0].replace("-", "").replace(".", "").lstrip("0").rstrip("0")
    return len(m) if m else 1


longer = []
for x in vals:
    if x == 0:
        continue
    for d in range(1, 10):
        if float("%.*g" % (d, x)) == x:
            break
    if digits(repr(x)) > d:
        longer.append((repr(x), "%.*g" % (d, x)))
print("longer than needed:", longer[:5])

# fixed texts: short decimals stay short, the exponent form starts at 1e16 and below 1e-4
for x in (0.1, 0.2, 0.3, 1.1, 2.675, 100.0, 1e15, 1e16, 123456.7, 0.0001, 0.00001, 1.5e-7, 3.4e38, 1e-38,
          -0.0, 1 / 3, 2 / 3, 16777216.0, 0.1 + 0.2, 1e10 / 3):
    print(repr(x), str(-x), float(repr(x)) == x)
print(float("inf"), -float("inf"), float("nan"), float("-nan"), float("1e39"), float("1e-50"), float("-1e-50"))
