# Integer matrix multiplication and powers over lists of lists, with comprehension-heavy code.
def matmul(a, b, mod):
    bt = list(zip(*b))
    return [[sum(x * y for x, y in zip(row, col)) % mod for col in bt] for row in a]

def matpow(m, e, mod):
    n = len(m)
    r = [[1 if i == j else 0 for j in range(n)] for i in range(n)]
    while e:
        if e & 1:
            r = matmul(r, m, mod)
        m = matmul(m, m, mod)
        e >>= 1
    return r

n = 60
m = [[(i * 31 + j * 17) % 11 for j in range(n)] for i in range(n)]
p = matpow(m, 2 ** 35 - 1, 1000003)
print(sum(map(sum, p)) % 1000003, p[0][:5])
t = [[m[j][i] for j in range(n)] for i in range(n)]
q = matmul(m, t, 10 ** 9 + 7)
print(sum(q[i][i] for i in range(n)))
