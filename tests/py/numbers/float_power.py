# Float powers: the interpreter's shortcut for a float base must give what the general operation
# gives, square roots included, and leave raising, complex results and other types to it.
inf = float("inf")
nan = float("nan")
cases = [
    (4.0, 0.5), (2.25, 0.5), (0.0, 0.5), (-0.0, 0.5), (inf, 0.5), (-inf, 0.5), (1e-30, 0.5),
    (2.0, 2), (2.0, -1), (-2.0, 3), (-2.0, 2.0), (0.5, 3.0), (1.5, 0), (0.0, 0), (inf, -1.0),
    (-inf, 3), (-inf, 1.5), (-inf, -0.5), (9.0, -0.5), (0.0, 2.5),
]
for x, y in cases:
    r = x ** y
    print(x, y, r, type(r).__name__)
print(nan ** 0.5 != nan ** 0.5, nan ** 0, 1.0 ** nan)

# the in-place form and chains
v = 3.0
v **= 2
v **= 0.5
print(v)

# zero to a negative power raises; a negative base to a fractional power is complex
for x, y in [(0.0, -1), (0.0, -0.5), (-0.0, -2.0)]:
    try:
        print(x ** y)
    except ZeroDivisionError as e:
        print(x, y, "ZeroDivisionError", e)
z = (-4.0) ** 0.5
print(type(z).__name__, abs(z.real) < 1e-6, abs(z.imag - 2.0) < 1e-6)

# int bases, big exponents and other right operands take the general path
print(2 ** 0.5 > 1.414, 2 ** 10, (-2) ** 3, 10 ** 20, 2.0 ** 100 == 2 ** 100)


class Exponent:
    def __rpow__(self, base):
        return ("rpow", base)


print(2.0 ** Exponent())
try:
    2.0 ** "x"
except TypeError as e:
    print("TypeError", e)

# many steps in a loop: the same values as one at a time
acc = 0.0
for i in range(1, 50):
    acc += float(i) ** 0.5 * float(i) ** 0.5 - i
print(abs(acc) < 1e-3)
