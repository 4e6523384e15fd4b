# Tuple equality item by item: numbers of different types, strings built at run time, nested tuples,
# NaN (a float that equals nothing, in a tuple too), subclasses that define their own equality, and
# tuples as dictionary and set keys.
# stress: collect every 1000 allocations

nan = float("nan")
word = "".join(["ke", "y"])
cases = (
    ((1, 2), (1, 2)), ((1, 2), (2, 1)), ((1, 2), (1, 2, 3)), ((), ()), ((1,), (1.0,)),
    ((True, 0), (1, False)), ((2**40, "a"), (2**40, "a")), (("key", 1), (word, 1)),
    (("key", 1), ("kez", 1)), (((1, 2), (3, (4,))), ((1, 2), (3, (4,)))),
    (((1, 2), (3, (4,))), ((1, 2), (3, (5,)))), ((nan,), (nan,)), ((1, nan), (1, nan)),
    ((None, [1]), (None, [1])), (([1],), ([2],)), ((1, 2), [1, 2]),
)
for a, b in cases:
    print(a, b, a == b, a != b, b == a)


class Loose(tuple):
    # equal to any tuple of the same length
    def __eq__(self, other):
        return len(self) == len(other)


print(Loose((1, 2)) == (3, 4), (3, 4) == Loose((1, 2)), Loose((1,)) == (1, 2))

# keys: a tuple built anew finds the entry of an equal one
d = {(x, y): x * 10 + y for x in range(5) for y in range(5)}
print(d[(3, 4)], d[(int("3"), 4)], (3.0, 4) in d, (4, 3) in d, (word, 1) in {("key", 1)})
s = {(i, "s%d" % i) for i in range(100)}
print(len(s), (7, "s7") in s, (7, "s8") in s, ((7, "s7"),) in {((7, "s7"),)})

# deeply nested tuples compare equal, or stop with RuntimeError before the machine stack runs out
deep1 = deep2 = ()
for i in range(100000):
    deep1 = (deep1,)
    deep2 = (deep2,)
try:
    outcome = deep1 == deep2
except RuntimeError:
    outcome = "RuntimeError"
print(outcome in (True, "RuntimeError"))
