# Number crunching with integers of any size: a sieve, factorisation, gcd/lcm, modular inverses,
# exact fractions, digits of pi and e from big-integer series, Fibonacci by matrix powers,
# integer square roots and a checksum over bytes.


def sieve(n):
    flags = bytearray([1]) * (n + 1)
    flags[0] = flags[1] = 0
    i = 2
    while i * i <= n:
        if flags[i]:
            for j in range(i * i, n + 1, i):
                flags[j] = 0
        i += 1
    return [i for i in range(n + 1) if flags[i]]


primes = sieve(200)
print(len(primes), primes[:10], primes[-3:], sum(primes))


def factor(n):
    out = []
    p = 2
    while p * p <= n:
        while n % p == 0:
            out.append(p)
            n //= p
        p += 1 if p == 2 else 2
    if n > 1:
        out.append(n)
    return out


for n in (360, 9973, 2**32 + 1, 600851475143, 2**31 * 3**5 * 7):
    print(n, factor(n))


def gcd(a, b):
    while b:
        a, b = b, a % b
    return abs(a)


def egcd(a, b):
    if b == 0:
        return a, 1, 0
    g, x, y = egcd(b, a % b)
    return g, y, x - (a // b) * y


print(gcd(2**64, 6**20), gcd(-48, 18), 2**40 * 3**10 // gcd(2**40, 3**10 * 2**5))
g, x, y = egcd(240, 46)
print(g, x, y, 240 * x + 46 * y)
m = 10**9 + 7
inv = egcd(123456789, m)[1] % m
print(inv, inv * 123456789 % m, pow(123456789, m - 2, m) == inv)


class Frac:
    def __init__(self, n, d=1):
        if d == 0:
            raise ZeroDivisionError("zero denominator")
        if d < 0:
            n, d = -n, -d
        g = gcd(n, d) or 1
        self.n, self.d = n // g, d // g

    def __add__(self, o):
        o = o if isinstance(o, Frac) else Frac(o)
        return Frac(self.n * o.d + o.n * self.d, self.d * o.d)

    __radd__ = __add__

    def __mul__(self, o):
        o = o if isinstance(o, Frac) else Frac(o)
        return Frac(self.n * o.n, self.d * o.d)

    def __truediv__(self, o):
        return self * Frac(o.d, o.n)

    def __eq__(self, o):
        return self.n == o.n and self.d == o.d

    def __repr__(self):
        return "%d/%d" % (self.n, self.d) if self.d != 1 else str(self.n)


h = sum(Frac(1, k) for k in range(1, 21))
print(h, Frac(3, -6), Frac(1, 3) * 3, Frac(2, 3) / Frac(4, 9), Frac(1, 2) + Frac(1, 3) == Frac(5, 6))


def pi_digits(n):
    # Machin: pi = 16 atan(1/5) - 4 atan(1/239), in fixed point with 10 guard digits
    scale = 10 ** (n + 10)

    def atan_inv(x):
        total, term, k, sign = 0, scale // x, 1, 1
        while term:
            total += sign * (term // k)
            term //= x * x
            k += 2
            sign = -sign
        return total

    return (16 * atan_inv(5) - 4 * atan_inv(239)) // 10**10


def e_digits(n):
    scale = 10 ** (n + 10)
    total, term, k = 0, scale, 0
    while term:
        total += term
        k += 1
        term //= k
    return total // 10**10


p = str(pi_digits(60))
print(p[0] + "." + p[1:])
print(str(e_digits(40)))


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(2)) for j in range(2)] for i in range(2)]


def fib(n):
    result, base = [[1, 0], [0, 1]], [[1, 1], [1, 0]]
    while n:
        if n & 1:
            result = mat_mul(result, base)
        base = mat_mul(base, base)
        n >>= 1
    return result[0][1]


print(fib(10), fib(100), fib(300) % 10**12, len(str(fib(500))))


def isqrt(n):
    if n < 0:
        raise ValueError("square root of negative number")
    x = n
    y = (x + 1) // 2
    while y < x:
        x, y = y, (y + n // y) // 2
    return x


print(isqrt(10**40), isqrt(2 * 10**30), isqrt(99), isqrt(0), [isqrt(k) for k in (1, 3, 4, 15, 16, 17)])
try:
    isqrt(-1)
except ValueError as e:
    print("ValueError:", e)


def crc16(data, poly=0x1021, crc=0xFFFF):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ poly) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


msg = b"123456789"
print(hex(crc16(msg)), hex(crc16(bytes(range(256)))), crc16(b""))
big = int.from_bytes(msg * 4, "big")
print(big, big.to_bytes(36, "little")[:4], hex(big >> 200), (big ^ (big >> 7)) % 1000003, bin(big).count("1"))
print([n for n in range(2, 200) if all(n % p for p in range(2, n)) and str(n) == "".join(reversed(str(n)))])


def collatz_len(n):
    steps = 0
    while n != 1:
        n = 3 * n + 1 if n & 1 else n >> 1
        steps += 1
    return steps


print(max(range(1, 1000), key=collatz_len), collatz_len(27), collatz_len(2**100))
