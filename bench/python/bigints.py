# Big integers: products, Fibonacci sums, modular powers, divisions, shifts and masks, and decimal
# conversion both ways.
f = 1
for i in range(1, 1500):
    f *= i
digits = str(f)

a, b = 0, 1
for _ in range(20000):
    a, b = b, a + b

m = (1 << 127) - 1
p = 0
for k in range(1, 2400):
    p = (p * 31 + pow(k, m - 2, m)) % m

q = f
steps = 0
while q > 0:
    q //= 7919
    steps += 1
r = f % (10 ** 30 + 57)

mixed = 0
for k in range(200000):
    x = (k << 70) | k
    mixed = (mixed + (x >> 33) ^ (x & 0xFFFFFFFFFFFFFFFFFFFF)) % m

back = int(digits[:600]) - int(digits[-600:])
print(len(digits), sum(map(int, digits)), a % 1000000007, b.bit_length(), p, steps, r, mixed, back % 99991)
