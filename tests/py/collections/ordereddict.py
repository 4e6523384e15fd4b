# collections.OrderedDict: insertion order for iteration, views and printing, move_to_end, popitem
# from the end, order-sensitive equality with another OrderedDict, and the construction forms.
from collections import OrderedDict

o = OrderedDict()
o["z"] = 1
o["a"] = 2
o["m"] = 3
print(o, list(o), list(o.keys()), list(o.values()), list(o.items()), len(o), "a" in o)
o["z"] = 10
print(list(o.items()))
del o["a"]
o["a"] = 4
print(list(o))
o.move_to_end("z")
print(list(o))
o.move_to_end("a", last=False)
print(list(o))
o.move_to_end("a", False)
print(list(o), o.popitem(), o.popitem(), o, o.popitem(), o)
for call in (lambda: o.popitem(), lambda: o.move_to_end("missing")):
    try:
        call()
    except KeyError as e:
        print("KeyError", e)

for i in range(30):
    o[str(i)] = i
print(list(o)[:5], list(o)[-3:], len(o))

o2 = OrderedDict([("b", 1), ("a", 2)])
print(o2, OrderedDict({"q": 1}), OrderedDict(x=1), OrderedDict(OrderedDict([("k", "v")])), OrderedDict())
print(o2 == OrderedDict([("b", 1), ("a", 2)]), o2 == OrderedDict([("a", 2), ("b", 1)]), o2 == {"a": 2, "b": 1}, {"a": 2, "b": 1} == o2)
print(isinstance(o2, dict), type(o2).__name__, o2.get("b"), o2.copy(), type(o2.copy()).__name__, OrderedDict.fromkeys("cab"))
o2.update([("c", 3)], d=4)
print(o2, o2.setdefault("e", 5), o2.pop("b"), o2)

# popitem takes the newest entry, or with last=False the oldest; a small LRU cache built on it.
o = OrderedDict()
for k in "abcde":
    o[k] = ord(k)
print(o.popitem(), o.popitem(last=False), o.popitem(False), list(o.items()), o.popitem(True))
o["z"] = 1
print(list(o))
e = OrderedDict()
for call in (lambda: e.popitem(), lambda: e.popitem(last=False), lambda: OrderedDict(a=1).popitem(1, 2)):
    try:
        call()
    except (KeyError, TypeError) as err:
        print(type(err).__name__)
# a small least-recently-used cache
class LRU:
    def __init__(self, size):
        self.size, self.data = size, OrderedDict()
    def get(self, k):
        if k not in self.data:
            return None
        self.data.move_to_end(k)
        return self.data[k]
    def put(self, k, v):
        self.data[k] = v
        self.data.move_to_end(k)
        if len(self.data) > self.size:
            print("evict", self.data.popitem(last=False))
c = LRU(2)
c.put(1, "a"); c.put(2, "b"); c.get(1); c.put(3, "c"); c.put(4, "d")
print(list(c.data.items()), c.get(2), c.get(3))
