# Long integers against short ones, as digit spigots and running products use them: products by a
# small factor, sums and differences of long values, and floor divisions whose quotient is a single
# digit or two; then word-sized products summed up.
a = 3 ** 40000 + 1
b = 7 ** 30000 + 5
acc = 0
for k in range(1, 5000):
    p = a * k + b * (k + 7)
    q = (p * 10 + a) // b
    acc += q + (p - b * 3) % 1000003
print(acc)
s = 0
for i in range(600000):
    s += (i * 1000003) * 7 % 999983
print(s)
