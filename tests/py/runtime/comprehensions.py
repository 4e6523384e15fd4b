# Comprehensions of every kind: the collection they build must survive the loops' iterator slots,
# at any nesting depth, with filters, unpacking targets and names closed over from the function.


def show(d):
    # dictionaries iterate in hash order here, so print them sorted
    return sorted(d.items())


print(show({k: k * k for k in range(5)}))
print(show({k: v for k, v in [("a", 1), ("b", 2), ("a", 3)]}))
print(show({(a, b): a * b for a in range(3) for b in range(3) if a != b}))
print(show({k: v for (k, v) in zip("xyz", range(10, 13)) if v != 11}))
print(show({s: len(s) for s in "the quick brown fox".split()}))
print(show({k: {j: k + j for j in range(k)} for k in range(3)}))
print({k: 1 for k in []})


def scaled(items, factor):
    # the value and the filter read names of the enclosing function
    return {name: value * factor for name, value in items if value > factor}


print(show(scaled([("a", 1), ("b", 5), ("c", 9)], 2)))

print([x * y for x in range(1, 4) for y in range(x)])
print([[c for c in word if c not in "aeiou"] for word in ("banana", "kiwi")])
print(sorted({x % 4 for x in range(20) if x % 3}))
print(sorted({(a, b) for a, b in [(1, 2), (1, 2), (2, 1)]}))
print(list(x + 1 for x in range(4)), sum(x * x for x in range(10)))
print(tuple(a - b for a, (b, c) in [(5, (1, 2)), (9, (3, 4))]))

# a comprehension's variables stay inside it
k = "outer"
d = {k: 0 for k in range(2)}
print(k, show(d))

# an error inside the body propagates and leaves no partial result bound
try:
    r = {k: 10 // k for k in (2, 1, 0)}
except ZeroDivisionError:
    print("ZeroDivisionError", "r" in globals())
