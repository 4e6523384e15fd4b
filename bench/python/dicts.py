# Dictionary stores and loads with small-integer and string keys.
d = {}
for i in range(800000):
    d[i % 1000] = i
keys = ("alpha", "beta", "gamma", "delta")
e = {"alpha": 0, "beta": 0, "gamma": 0, "delta": 0}
for i in range(800000):
    k = keys[i & 3]
    e[k] = (e[k] + i) % 1000003
print(len(d), d[999], e["alpha"], e["delta"])
