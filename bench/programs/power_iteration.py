# Spectral norm of an infinite matrix, approximated with power iteration over float lists.
def a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)

def mul_av(v, n):
    return [sum(a(i, j) * v[j] for j in range(n)) for i in range(n)]

def mul_atv(v, n):
    return [sum(a(j, i) * v[j] for j in range(n)) for i in range(n)]

def mul_atav(v, n):
    return mul_atv(mul_av(v, n), n)

n = 250
u = [1.0] * n
for _ in range(20):
    v = mul_atav(u, n)
    u = mul_atav(v, n)
vbv = sum(ue * ve for ue, ve in zip(u, v))
vv = sum(ve * ve for ve in v)
print("%.4f" % ((vbv / vv) ** 0.5))
