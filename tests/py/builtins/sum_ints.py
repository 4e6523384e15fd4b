# sum over integers: small totals, totals that outgrow a machine word and come back, big items,
# start values, and the items after which it carries on with general addition.
print(sum([]), sum([], 5), sum(range(10)), sum(range(100000)), sum(x * x for x in range(100000)))
print(sum([2**62, 2**62, -2**63]), sum([1 << 40] * 5, 7), sum([1, 2], 2**70))
print(sum([2**62] * 3), sum([-(2**62) + 1] * 3 + [5]), sum([2**100, -2**100, 3]))
big_then_back = sum([2**64, 1, -(2**64)])
print(big_then_back, big_then_back == 1, hash(big_then_back) == hash(1))
# results at the edges of the small-integer range
for items in ([1073741823, 1], [1073741823, 0], [-1073741824, -1], [-1073741824, 0], [2**31, -2**31]):
    total = sum(items)
    print(total, total - 1, total + 1, type(total).__name__)
print(sum([True, True, 1]), sum([1, True]), sum([[1], [2]], []), sum([(1,), (2, 3)], ()))
class Loud(int):
    def __add__(self, other):
        return "Loud.__add__"
    __radd__ = __add__
print(sum([1, Loud(2)]), sum([Loud(2)], 0), sum([1], Loud(0)))
g = (x for x in [1, 2, "a", 3])
try:
    sum(g)
except TypeError:
    print("TypeError, then", next(g))
try:
    sum([1, 2**70, None])
except TypeError:
    print("TypeError after a big total")
print(sum(iter([10**30, -(10**30), 7])), sum(range(-5, 5), -(2**80)))
# items that are int objects of a word's size (products of small integers), around the word's limits
print(sum(x * y for x, y in zip(range(10**6 - 100, 10**6), range(10**6, 10**6 - 100, -1))), sum([3 * 10**9] * 1000))
for items in ([2**63 - 1, 1], [2**63 - 1, 0], [-(2**63), -1], [-(2**63), 1], [-(2**63)], [2**63 - 1, -(2**63)],
              [2**40, 2**63 - 2**40], [2**40, 2**63 - 2**40 - 1], [-(2**62), -(2**62), -1], [2**31 * 2**31, -(2**62)]):
    total = sum(items)
    print(total, total == sum(items[1:], items[0]), type(total).__name__)
