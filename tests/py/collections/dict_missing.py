# Subclasses of dict: a missing key in d[key] goes to the class's __missing__, which may store a
# value or raise; get(), `in`, pop() and present keys never call it, and a class without one (or an
# unrelated class with one) raises KeyError as usual.
from collections import OrderedDict


class Default(dict):
    def __init__(self, *args):
        super().__init__(*args)
        self.calls = []

    def __missing__(self, key):
        self.calls.append(key)
        return key * 2


d = Default({"a": 1})
print(d["a"], d["bb"], d[3], sorted(d.items()), d.calls)
print(d.get("zz"), "zz" in d, d.pop("zz", "none"), d.get("a"), d.calls)


class Counter(dict):
    def __missing__(self, key):
        return 0


c = Counter()
for w in "the cat and the hat and the bat".split():
    c[w] += 1
print(sorted(c.items()), c["dog"], len(c))


class Storing(dict):
    def __missing__(self, key):
        v = self[key] = [key]
        return v


s = Storing()
s["x"].append(1)
s["x"].append(2)
print(s, s["x"] is s["x"])


class Refusing(dict):
    def __missing__(self, key):
        raise ValueError("no " + str(key))


r = Refusing(k=1)
print(r["k"])
try:
    r["q"]
except ValueError as e:
    print("ValueError", e)


class Plain(dict):
    pass


for cls in (Plain, dict):
    try:
        cls()["gone"]
    except KeyError as e:
        print(cls.__name__, "KeyError", e.args)


class Child(Counter):
    pass


print(Child(a=5)["a"], Child()["b"])


class Ordered(OrderedDict):
    def __missing__(self, key):
        return "ordered " + key


o = Ordered()
o["y"] = 1
print(o["y"], o["n"], list(o))


# A method named __missing__ on a class that is not a dict plays no part in subscription.
class NotADict:
    def __missing__(self, key):
        return 1

    def __getitem__(self, key):
        raise KeyError(key)


try:
    NotADict()["k"]
except KeyError as e:
    print("NotADict KeyError", e.args)
