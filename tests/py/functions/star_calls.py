# Calls with * and ** arguments: every kind of iterable and mapping, mixed with plain arguments.


def show(*args, **kwargs):
    keys = sorted_keys(kwargs)
    print(args, [(k, kwargs[k]) for k in keys])


def sorted_keys(d):
    # Insertion-independent order for printing: by the key text.
    keys = [k for k in d]
    n = len(keys)
    for i in range(n):
        for j in range(n - 1 - i):
            if keys[j] > keys[j + 1]:
                keys[j], keys[j + 1] = keys[j + 1], keys[j]
    return keys


def gen(n):
    for i in range(n):
        yield i * 10


class Mapping:
    def keys(self):
        return ["m1", "m2"]

    def __getitem__(self, key):
        return (key, len(key))


class Items:
    def __init__(self, n):
        self.n = n

    def __getitem__(self, i):
        if i >= self.n:
            raise IndexError
        return -i


show(*(1, 2))
show(*[1, 2], 3)
show(0, *range(3), 4, *("a", "b"))
show(*gen(3))
show(*Items(3))
show(*range(50))
show(**{"a": 1})
show(*range(3), **{"a": 1})
show(1, x=2, **{"y": 3}, **Mapping())
show(*(), **{})
show(*[], *[1], *(), 2)

# Method calls with star arguments bind self first.


class Obj:
    def method(self, *args, **kwargs):
        return type(self).__name__, args, sorted_keys(kwargs)


o = Obj()
print(o.method(*[1, 2], **{"k": 3}))
print(Obj.method(o, *[1]))


def two(a, b):
    return a + b


print(two(*[1, 2]), two(**{"b": 2, "a": 1}), two(1, **{"b": 5}))

for label, args, kwargs in (("non-str key", (), {1: 2}), ("duplicate", (1,), {"a": 1}),
                            ("unknown", (1, 2), {"z": 0}), ("too many", (1, 2, 3), {})):
    try:
        two(*args, **kwargs)
    except TypeError as e:
        print(label, "TypeError")

try:
    two(*5)
except TypeError as e:
    print("not iterable:", e)
try:
    show(**5)
except (AttributeError, TypeError) as e:
    print("not a mapping")
