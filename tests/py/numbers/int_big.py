# Integers across the small/big boundary: arithmetic, floor rules, bitwise ops on negatives, shifts,
# powers with a modulus and text in bases. The expected output is what python3 prints; every case
# here has the same result in both.
bounds = [0, 1, -1, 2**15, 2**16 - 1, 2**30 - 1, 2**30, -2**30, -2**30 - 1, 2**31, 2**32 - 1,
          -2**32, 2**63 - 1, -2**63, 2**64 + 1, 10**30, -10**30 - 7]
for a in bounds:
    print(a, -a, abs(a), ~a, a + 1, a - 1, a * 3, a * a)
print()

# floor division and modulo: the quotient rounds down, the remainder has the divisor's sign
for a in [7, -7, 2**40 + 5, -2**40 - 5]:
    for b in [2, -2, 3, -3, 2**33, -2**33]:
        print(a, b, a // b, a % b, divmod(a, b))
print()

# bitwise operators behave as on infinite two's complement
vals = [0, 5, -5, 2**40, -2**40, 2**40 - 1, -(2**40) - 1, 0xFFFF0000FFFF]
for a in vals:
    print(a, a & -1, a | 1, a ^ -1, a & (2**40), a | -(2**32), a ^ 0x5555)
print((-1) & (2**40), ~(2**40))
print()

# shifts, negative values rounding down
for a in [1, -1, 2**40, -(2**40), -(2**40 + 1), 12345678901234567890]:
    print(a << 1, a << 33, a << 100, a >> 1, a >> 33, a >> 100)
print(1 << 31, -8 >> 100, 2**30 // 2)

# powers
print(2**100, (-3)**63, 10**40 // 7**20)
print(pow(2, 100, 10**9 + 7), pow(-2, 3, 5), pow(2, 3, -5), pow(12345678901234567890, 98765, 2**61 - 1))
print(pow(3, -1, 7), pow(5, 0, 1))
print(2 ** -1, 5 + True)

# text in bases
for a in [0, 255, -255, 2**64, -(2**70) + 3]:
    print(str(a), hex(a), oct(a), bin(a))
for text, base in [("ff", 16), ("-zz", 36), ("0x_ff", 0), ("0b1010", 0), ("777", 8),
                   ("123456789012345678901234567890", 10), ("  42  ", 10), ("1_000_000", 0)]:
    print(int(text, base))

# comparisons and hashing across the two forms
print(2**30 == 1 << 30, 2**40 > 2**39, -2**40 < 5, hash(2**30 - 1) == 2**30 - 1, hash(5) == hash(5.0))

for bad in ["1 << -1", "(2**40) // 0", "7 % 0", "divmod(2**40, 0)"]:
    try:
        eval(bad)
    except ValueError:
        print(bad, "ValueError")
    except OverflowError:
        print(bad, "OverflowError")
    except ZeroDivisionError:
        print(bad, "ZeroDivisionError")

# pow with a modulus: a zero modulus, and a negative exponent of a base with no inverse
for args in [(2, 10, 0), (2**40, 3, 0), (2, -1, 4), (6, -2, -9), (2**64, -1, 2**65), (0, -1, 7)]:
    try:
        pow(*args)
    except ValueError as e:
        print(args, e)

# the base may also be given by name
print(int("ff", base=16), int("0o17", base=0), int(" 101 ", base=2), int("z" * 20, base=36))
for args, kw in ((("1",), {"bse": 2}), ((), {"base": 2}), (("1", 2), {"base": 2}), ((5,), {"base": 2})):
    try:
        int(*args, **kw)
    except TypeError:
        print("TypeError", args, kw)
