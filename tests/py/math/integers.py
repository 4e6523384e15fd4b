# The integer functions of math, exact at any size: factorial, gcd, lcm, isqrt, prod.
import math

print([math.factorial(n) for n in (0, 1, 5, 12, 13)], math.factorial(30), math.factorial(True))
print(math.gcd(12, 18), math.gcd(-4, 6, 8), math.gcd(0, 5), math.gcd(0, 0), math.gcd(), math.gcd(7), math.gcd(2 ** 80, 6 ** 40))
print(math.lcm(4, 6), math.lcm(), math.lcm(0, 5), math.lcm(-3, 4), math.lcm(2, 3, 5, 7), math.lcm(2 ** 40, 3 ** 20))
for n in (0, 1, 3, 4, 15, 16, 17, 99, 100, 2 ** 30, 2 ** 31 - 1, 10 ** 20, 10 ** 20 - 1, 2 ** 101):
    r = math.isqrt(n)
    print(n, r, r * r <= n < (r + 1) * (r + 1))
print(math.prod([1, 2, 3, 4]), math.prod([]), math.prod([2], start=5), math.prod(range(1, 21)), math.prod([0.5, 4]), math.prod(["a", 3]))
for call in (lambda: math.factorial(-1), lambda: math.isqrt(-1), lambda: math.factorial(2.5), lambda: math.gcd(1.5, 2),
             lambda: math.isqrt(4.0), lambda: math.prod(5), lambda: math.prod([1], 2)):
    try:
        call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
