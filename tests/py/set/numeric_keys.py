# Numeric keys in dicts and sets: equal numbers of different types are one key (1, 1.0, True,
# a big integer equal to a small one), distinct integers that collide in the table stay distinct,
# and large tables of spaced integers find every key and reject every absent one.
d = {1: "int"}
d[1.0] = "float"
d[True] = "bool"
print(d, len(d), d[1], d[1.0], d[True])
s = {0, 0.0, False, -0.0}
print(len(s), 0 in s, False in s)
big = 2 ** 70
d = {big: "big", big // 2 ** 40: "small"}
print(d[2 ** 70], d[2 ** 30], 1073741824.0 in d, (2 ** 70 + 1) in d)

# Integers sharing a start slot (multiples of the table size and more) must not be confused.
for step in (7, 97, 4096, 1 << 20):
    keys = [i * step for i in range(3000)]
    d = {}
    s = set()
    for k in keys:
        d[k] = k + 1
        s.add(k)
    bad = [k for k in keys if d[k] != k + 1 or k not in s]
    absent = [k + 1 for k in keys if (k + 1) in d or (k + 1) in s] if step > 1 else []
    print(step, len(d), len(s), bad, absent)
    for k in keys[::2]:
        del d[k]
        s.remove(k)
    print(len(d), len(s), all(k in d for k in keys[1::2]), any(k in s for k in keys[::2]))
