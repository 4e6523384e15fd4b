# complex: construction, printing, arithmetic with ints and floats on either side, powers, and the
# complex results of real powers.
a = complex(1, 2)
b = complex(3, -4)
print(a, b, complex(), complex(2), complex(2.5), complex(0, 1), complex(-0.0, 1), complex(1.5, 0), complex(-1, -0.5))
print(complex("1+2j"), complex("3j"), complex(" -1.5-2.5j "), complex("2"), complex("-j"), complex("1e3+1e-3j"), complex(real=1, imag=3), complex(imag=2))
print(complex(a), complex(a) is a, complex(1j, 1), complex(a, b), complex(True, False))
print(1j, 2.5j, -1j, 1 + 2j, 3 - 0j, (1 + 2j) * 1j, 1e20j, complex(1e20, 1), complex(0.1, 0.2))

ops = [
    ("a + b", lambda: a + b), ("a - b", lambda: a - b), ("a * b", lambda: a * b), ("a / b", lambda: a / b),
    ("a + 1", lambda: a + 1), ("1 + a", lambda: 1 + a), ("a - 1", lambda: a - 1), ("1 - a", lambda: 1 - a),
    ("2.5 * a", lambda: 2.5 * a), ("a * 2", lambda: a * 2), ("a / 2", lambda: a / 2), ("2 / a", lambda: 2 / a),
    ("True + a", lambda: True + a), ("2 ** 40 + a", lambda: 2 ** 40 + a), ("-a", lambda: -a), ("+a", lambda: +a),
    ("abs(b)", lambda: abs(b)), ("a.conjugate()", lambda: a.conjugate()),
]
for text, thunk in ops:
    print(text, "=", thunk())
c = complex(1, 1)
c += 1
c *= 2j
print(c, a.real, a.imag, type(a.real).__name__, b.imag)

# Powers: integer exponents exactly, others through the polar form.
print(complex(2, 0) ** 3, 1j ** 2, (1 + 1j) ** 2, complex(1, 1) ** -1, complex(0, 0) ** 0, complex(0, 0) ** 2, 2 ** 1j)
print(complex(4, 0) ** 0.5, 1j ** 0.5, (1 + 1j) ** (1 - 1j), pow(1j, 4), 10 ** (1j * 0))
print((-8) ** (1 / 3), (-1) ** 0.5, (-4.0) ** 0.5, (-2.0) ** 1.5, (-8) ** 2.0, (-8.0) ** -1)

# Comparison, truth, hashing.
print(a == complex(1, 2), a == 1, complex(3, 0) == 3, 3 == complex(3, 0), complex(0.5, 0) == 0.5, a != b, a == "a")
print(bool(0j), bool(a), bool(complex(0, -0.0)), hash(complex(5, 0)) == hash(5), hash(a) == hash(complex(1, 2)), {a: "x"}[complex(1, 2)])
print(isinstance(a, complex), [a, b], (a,), {"k": b})


class HasComplex:
    def __complex__(self):
        return complex(7, 8)


class HasFloat:
    def __float__(self):
        return 2.5


print(complex(HasComplex()), complex(HasFloat()), complex(HasFloat(), HasFloat()))

# Construction from two parts: a real argument is taken as it is (the sign of a zero part stays),
# complex arguments contribute both parts as real + imag * 1j.
print(repr(complex(0, -0.0)), repr(complex(-0.0, 0)), repr(complex(1, -0.0)), complex(0, -0.0).imag, complex(-0.0).real)
print(complex(1j, 1j), complex(2, 1j), complex(1 + 2j, 3), complex(True, 2.5), complex(3, False))


class Comp:
    def __complex__(self):
        return 1 + 2j


print(complex(Comp()), complex(Comp(), 1))
