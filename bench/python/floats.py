# Float arithmetic: products, sums, divisions, comparisons and conversions. Every value is a binary
# fraction of at most 20 significant bits, which quokka's inline floats and python3's doubles both
# hold exactly, so the checksum does not depend on the float format.
import math

# Grid points inside the unit circle.
inside = 0
for i in range(-400, 401):
    x = i / 400 if i % 25 == 0 else i * 0.001953125
    for j in range(-400, 401):
        y = j * 0.001953125
        if x * x + y * y <= 1.0:
            inside += 1

# A cubic by Horner's rule at t = k/16, scaled back to an integer.
poly = 0
for r in range(1500):
    for k in range(64):
        t = k / 16
        p = ((0.5 * t - 1.25) * t + 2.0) * t - 0.75
        poly += int(p * 8192.0)

# Divisions, floor divisions and conversions.
quot = 0
for i in range(1, 240000):
    quot += int(i / 7.0) + int(i // 2.5) + math.floor(i * 0.125)
    if float(i) > 1.2e5:
        quot -= 1

# Square roots of perfect squares, absolute values and a float list.
roots = 0
total = 0
for r in range(48):
    vals = []
    for k in range(1000):
        roots += int(math.sqrt(float(k * k)))
        vals.append(abs((k ^ r) * -0.25))
    vals.sort(reverse=True)
    total += int(sum(vals) * 4.0) + int(max(vals)) + int(min(vals) * 4)
print(inside, poly, quot, roots, total)
