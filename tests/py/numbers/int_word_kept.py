# stress: collect every 100 allocations
# Word-sized results (beyond the small-int range, within 64 bits) kept across collections while
# much else is allocated and dropped: every value, sign and edge stays exact, and they still work
# as operands of word and big arithmetic, as dict keys and in text.
import gc

edges = [2**30, -2**30 - 1, 2**31, -2**31, 2**32 + 5, 2**62 + 3, 2**63 - 1, -2**63, 2**64 - 1, -(2**63) + 1]
kept = []
for i in range(3000):
    v = (i * 2654435761) * (i + 7) - (i << 40)
    kept.append(v)
    kept.append(edges[i % len(edges)] + (i % 3) - 1)
    [str(i)] * 3  # garbage between the kept values
    if i % 1000 == 999:
        gc.collect()
gc.collect()
junk = [[j, j + 1] for j in range(20000)]
junk = None
gc.collect()

total = 0
for v in kept:
    total = (total * 31 + v) % (2**61 - 1)
print(total)
print(kept[:4])
print([hex(v) for v in kept[1:20:2]])
print(sum(kept), max(kept), min(kept))
d = {v: i for i, v in enumerate(kept[:200])}
print(len(d), d[kept[11]], d[kept[150]])
print(kept[5] * kept[7], kept[9] // 12345, -kept[3], abs(kept[19]), kept[19] ^ kept[21])
