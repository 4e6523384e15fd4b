# Grouping words into anagram classes: sorted letters as dict keys, lists as values, set algebra.
def words(n):
    letters = "etaoinshrdlucmfw"
    x = 99
    out = []
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        k = 3 + x % 4
        y = x >> 3
        w = ""
        for _ in range(k):
            w += letters[y % 16]
            y //= 16
        out.append(w)
    return out

ws = words(340000)
groups = {}
for w in ws:
    key = "".join(sorted(w))
    if key in groups:
        groups[key].append(w)
    else:
        groups[key] = [w]
big = [k for k, v in groups.items() if len(set(v)) >= 6]
print(len(groups), len(big))
vocab = set(ws)
firsts = {w[0] for w in vocab}
lasts = {w[-1] for w in vocab}
print(len(vocab), sorted(firsts & lasts), len(firsts ^ lasts))
best = max(groups.values(), key=lambda v: (len(set(v)), min(v)))
print(len(set(best)), sorted(set(best))[:4])
