# Arithmetic, bit operations and comparisons on ints beyond the small range (int objects) mixed
# with small ones, as the interpreter computes them in a machine word, against the same values
# computed the long way (through big-number multiples that no word holds).
B = 2**40
values = [0, 1, -1, 7, -7, 2**30 - 1, -2**30, 2**31, -2**31 - 5, 0xFFFFFFFF, B + 3, -B - 11,
          2**62 + 1, -2**62, 2**63 - 1, -2**63]
big = 2**100


def via_big(op, a, b):
    # the same operation on values shifted out of any word, then shifted back
    if op == "+":
        return ((a * big) + (b * big)) // big
    if op == "-":
        return ((a * big) - (b * big)) // big
    if op == "*":
        return ((a * big) * (b * big)) // (big * big)
    if op == "//":
        return (a * big) // (b * big)
    if op == "%":
        return ((a * big) % (b * big)) // big
    if op == "&":
        return ((a * big) & (b * big)) // big
    if op == "|":
        return ((a * big) | (b * big)) // big
    if op == "^":
        return ((a * big) ^ (b * big)) // big
    if op == "<":
        return a * big < b * big
    if op == "<=":
        return a * big <= b * big
    if op == ">":
        return a * big > b * big
    if op == ">=":
        return a * big >= b * big
    if op == "==":
        return a * big == b * big
    if op == "!=":
        return a * big != b * big


def direct(op, a, b):
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op == "//":
        return a // b
    if op == "%":
        return a % b
    if op == "&":
        return a & b
    if op == "|":
        return a | b
    if op == "^":
        return a ^ b
    if op == "<":
        return a < b
    if op == "<=":
        return a <= b
    if op == ">":
        return a > b
    if op == ">=":
        return a >= b
    if op == "==":
        return a == b
    if op == "!=":
        return a != b


checked = 0
wrong = []
for op in ("+", "-", "*", "//", "%", "&", "|", "^", "<", "<=", ">", ">=", "==", "!="):
    for a in values:
        for b in values:
            if op in ("//", "%") and b == 0:
                continue
            got = direct(op, a, b)
            want = via_big(op, a, b)
            checked += 1
            if got != want or type(got) is not type(want):
                wrong.append((a, op, b, got, want))
print(checked, wrong)

# right shifts of int objects, and the in-place forms
for a in values:
    r = a
    r >>= 3
    s = a
    s += B
    s -= 1
    s *= 3
    s //= 7
    s %= 2**35
    s &= 0xFFFFFFFFF
    s |= 1
    s ^= 0x55
    print(a >> 1, a >> 33, r, s)

# a step of a linear congruential generator: products past the small range every time
x = 1
for _ in range(1000):
    x = (x * 69069 + 1) & 0xFFFFFFFF
print(x, x % 1000, x // 3, x >> 16)

# division by zero raises from int objects too
for a in (B, -B, 5):
    for op in ("//", "%"):
        try:
            direct(op, a, 0 * B)
        except ZeroDivisionError as e:
            print(a, op, "ZeroDivisionError", e)

# bools and subclasses keep their own rules
print(True + B, B * False, True & (B + 1), B | True, (B + 1) ^ True, B > True)


class Tagged(int):
    def __add__(self, other):
        return ("add", int(self), other)

    def __and__(self, other):
        return ("and", int(self), other)

    def __lt__(self, other):
        return "lt"


t = Tagged(B)
print(t + 1, t & B, t < 5, 5 + t, B & t)

# negative shift counts raise, from small ints and int objects alike; big shifts saturate
for a in (5, -5, B, -B):
    try:
        a >> -1
    except ValueError as e:
        print(a, "ValueError", e)
    print(a >> 63, a >> 64, a >> 200)
