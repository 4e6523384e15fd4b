# Stores that the interpreter makes in place (a dict item or a namespace name whose element the
# lookup cache holds) must act as the general stores do: replace only the value, keep the first key,
# add new keys in order, and leave read-only dicts and dict subclasses to their own rules.
import math

d = {}
for k in ("a", "b", "a", "c", "b", "a"):
    d[k] = d.get(k, 0) + 1
print(sorted(d.items()))

# int keys, and keys equal to ones already there (1.0 == 1, True == 1): the first key stays
n = {}
n[1] = "one"
n[1] = "uno"
n[1.0] = "float"
n[True] = "bool"
n[2] = "two"
print(sorted(n.items()), [type(k).__name__ for k in sorted(n)])

# a heap string equal to an interned key finds the same element
key = "".join(["na", "me"])
m = {"name": 0}
print(m["name"])
m[key] = 1
m["name"] = m["name"] + 1
print(m, len(m))

# a store right after a read of the same key, over and over (the cached element is reused)
counts = {"x": 0, "y": 0}
for i in range(1000):
    counts["x"] = counts["x"] + 1
    if i % 3 == 0:
        counts["y"] = counts["y"] + 2
print(sorted(counts.items()))

# deleting with `del` between stores: the key comes back
o = {"p": 1, "q": 2}
o["p"] = 10
del o["p"]
o["p"] = 11
print(sorted(o.items()))


class Doubling(dict):
    def __setitem__(self, k, v):
        print("setitem", k, v)
        super().__setitem__(k, v * 2)


s = Doubling()
s["k"] = 1
s["k"] = 2
print(s, s["k"])

# a read-only dict refuses the store even after a read put its element in the cache
ns = math.__dict__
print(ns["pi"] > 3)
for attempt in range(2):
    try:
        ns["pi"] = 3
        print("stored")
    except TypeError as e:
        print("TypeError", e)
print(math.pi > 3.1)

# module-level names: rebinding the same names many times, and a name that a function deletes
total = 0
for i in range(100):
    total = total + i
    last = i
print(total, last)


def drop_last():
    global last
    del last


drop_last()
try:
    print(last)
except NameError as e:
    print("NameError", e)
last = "again"
print(last)


def rebind_global(v):
    global counter
    counter = v
    counter = counter + 1


for v in range(5):
    rebind_global(v * 10)
print(counter)


# class bodies store their names in the class's own dict
class Body:
    a = 1
    a = a + 1
    b = a * 10
    a = 5


print(Body.a, Body.b, sorted(k for k in Body.__dict__ if not k.startswith("__")))

# exec with a namespace of its own stores there, not in the module's globals
space = {}
exec("v = 1\nv = v + 1\nw = v * 3", space)
print(space["v"], space["w"], "w" in globals())
