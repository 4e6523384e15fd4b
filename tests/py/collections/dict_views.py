# Dictionary views: keys, values and items follow the dictionary as it changes; they iterate in the
# dictionary's order, have a length and membership, and print with their name.
d = {"a": 1}
keys, values, items = d.keys(), d.values(), d.items()
d["b"] = 2
print(len(keys), len(values), len(items), sorted(keys), sorted(values), sorted(items))
print("a" in keys, "z" in keys, "a" in d, 2 in values, 3 in values, ("a", 1) in items, ("a", 2) in items)
print(list(zip(keys, values)) == list(items), [k for k in keys] == list(d))
del d["a"]
print(list(keys), list(values), list(items), bool(keys), bool({}.keys()))
print(d.keys(), d.values(), d.items(), {}.keys())
print(type(keys).__name__, type(values).__name__, type(items).__name__)
k, v = next(iter(items))
print(k, v, list(map(len, [keys, values, items])), sorted({3: "c", 1: "a", 2: "b"}.values()))
from collections import OrderedDict

o = OrderedDict([("z", 1), ("a", 2), ("m", 3)])
print(list(o.keys()), list(o.values()), list(o.items()), o.keys())
big = {}
for i in range(50):
    big[i] = i * i
print(sum(big.keys()), sum(big.values()), len(big.items()), max(big.items()))
for call in (lambda: keys[0], lambda: values + values, lambda: hash(keys)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)
print(hash(values) == hash(values))
