# Floor division of big integers whose quotient is short (a digit spigot divides like this): the
# dividend is q * v + r with q below, at and just above one 32-bit word and r at the edges of its
# range, for every sign. python3 computes the same cases for the expected output.
state = 4417


def rand_bits(n):
    global state
    v = 0
    for _ in range((n + 31) // 32):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        v = (v << 32) | (state >> 32)
    return v >> (32 * ((n + 31) // 32) - n)


def digest(values):
    h = 0
    for v in values:
        h = (h * 1000003 + v) % (2**89 - 1)
    return h


QUOTIENTS = [0, 1, 2, 9, 10, 2**16 - 1, 2**31, 2**32 - 1, 2**32, 2**32 + 1, 2**40]
for vbits in [33, 48, 63, 64, 65, 96, 97, 128, 200, 1000]:
    results = []
    for q in QUOTIENTS:
        v = rand_bits(vbits) | (1 << (vbits - 1))
        for r in [0, 1, v - 1, v // 2, rand_bits(32), v >> 40, v - (v >> 40), rand_bits(vbits - 1)]:
            a = q * v + r
            for sa, sv in [(1, 1), (-1, 1), (1, -1), (-1, -1)]:
                x, y = sa * a, sv * v
                results.append(x // y)
                results.append(x % y)
                if (x // y) * y + x % y != x:
                    print("identity broken", x, y)
    print(vbits, len(results), digest(results))

# the unbounded spigot for pi: every multiplication has a small operand and every division a
# one-digit quotient


def pi_digits(n):
    q, r, t, k, m, x = 1, 0, 1, 1, 3, 3
    out = []
    while len(out) < n:
        if 4 * q + r - t < m * t:
            out.append(m)
            q, r, t, k, m, x = 10 * q, 10 * (r - m * t), t, k, (10 * (3 * q + r)) // t - 10 * m, x
        else:
            q, r, t, k, m, x = q * k, (2 * q + r) * x, t * x, k + 1, (q * (7 * k + 2) + r * x) // (t * x), x + 2
    return out


d = "".join(str(c) for c in pi_digits(600))
for i in range(0, len(d), 100):
    print(d[i:i + 100])
