# Factorials, binomials and digit sums with big integers: multiplication, division, conversion to text.
def fact(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r

def binom(n, k):
    r = 1
    for i in range(1, k + 1):
        r = r * (n - k + i) // i
    return r

total = 0
for n in list(range(100, 1500, 20)) * 28:
    f = fact(n)
    s = str(f)
    total += sum(int(c) for c in s)
    print(n, len(s), s[:12], f % 1000003)
print(total)
b = binom(20000, 10000)
print(b.bit_length(), b % 998244353)
fib_a, fib_b = 0, 1
for _ in range(60000):
    fib_a, fib_b = fib_b, fib_a + fib_b
print(fib_a.bit_length(), fib_a % 1000000007)
