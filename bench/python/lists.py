# List work: appending, indexing, slicing, comprehensions, membership, sorting with and without a key.
l = []
for i in range(300000):
    l.append((i * 7919) % 10007)
t = 0
for i in range(0, len(l), 3):
    t += l[i]
m = [x * 2 for x in l if x & 1]
n = l[1000:180000]
n.reverse()
n.sort()
pairs = [(x % 97, x) for x in l[:90000]]
pairs.sort(key=lambda p: p[0])
found = 0
small = l[:400]
for x in range(0, 10007, 13):
    if x in small:
        found += 1
print(t, len(m), n[0], n[-1], pairs[0], pairs[-1], found, len(l))
