# Integer operators on values around the edges of the small-integer range and of a 64-bit word,
# where results are computed in machine words or fall back to big-integer arithmetic.
values = [0, 1, -1, 7, -7, 2**30 - 1, -(2**30), 2**30, 2**31 - 1, -(2**31), 2**31, 2**32 - 1, 2**32,
          -(2**32) - 3, 3**39, -(3**39), 2**62, 2**63 - 1, -(2**63), 2**63, -(2**63) - 1, 2**64 + 5]
ops = [
    ("+", lambda a, b: a + b),
    ("-", lambda a, b: a - b),
    ("*", lambda a, b: a * b),
    ("//", lambda a, b: a // b),
    ("%", lambda a, b: a % b),
    ("&", lambda a, b: a & b),
    ("|", lambda a, b: a | b),
    ("^", lambda a, b: a ^ b),
]
digest = 0
lines = 0
for name, f in ops:
    for a in values:
        row = []
        for b in values:
            try:
                r = f(a, b)
            except ZeroDivisionError:
                r = "Z"
            row.append(r)
            if r != "Z":
                digest = (digest * 1000003 + r) % (2**61 - 1)
        lines += 1
        if a in (-(2**63), 2**31, -7):
            print(name, a, row)
print(lines, digest)
# results that land exactly on the limits come back as the same values as the literals
print(2**62 + 2**62 - 1 == 2**63 - 1, -(2**62) - 2**62 == -(2**63), (2**32) * (2**31) == 2**63)
print((-(2**63)) // -1, (-(2**63)) % -1, 2**63 // 2**32, -(2**63) // 3, -(2**63) % 3)
print(type(2**31 - 1 + 1).__name__, (2**40) // (2**20), (2**40) // (2**20) == 2**20, hash((2**40) // (2**20)) == hash(2**20))
