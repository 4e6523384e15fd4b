# Sorting tuples and by tuple keys: first unequal item decides, then length; items of mixed kinds,
# nested tuples, equal items that are distinct objects, stability, reverse, and incomparable items.
rows = [(3, "b"), (1, "z"), (3, "a"), (1, "a", 0), (1, "a"), (2,), (), (2, -1), (1.5, "q"), (3, "a", None)]
print(sorted(rows, key=lambda r: r if None not in r else r[:2]))
print(sorted([(1, (2, 3)), (1, (2,)), (0, (9,)), (1, (2, 3), 0), (1, (1, 9))]))
print(sorted([(10**20, 1), (10**20 + 1, 0), (-(10**20), 5), (10**20, 0)]))
print(sorted([(2.5, "x"), (2, "y"), (True, "t"), (1, "s"), (2.0, "a")]))
# equal keys keep their input order, also reversed
words = ["pear", "fig", "apple", "kiwi", "plum", "date", "lime", "yam"]
print(sorted(words, key=lambda w: (len(w), w[0])))
print(sorted(words, key=lambda w: (len(w), w[0]), reverse=True))
# equal items that are different objects compare equal and fall through to the next item
a = "ab" * 3
b = "".join(["ab", "ab", "ab"])
print(a is b, sorted([(b, 2), (a, 1), (a, 0)]))
big = [(i % 7, -i, str(i % 3)) for i in range(60)]
big.sort()
print(big[:6], big[-3:])
class Key:
    def __init__(self, v):
        self.v = v
    def __lt__(self, other):
        return self.v > other.v
    def __eq__(self, other):
        return self.v == other.v
    def __repr__(self):
        return "K%d" % self.v
print(sorted([(1, Key(2)), (1, Key(5)), (0, Key(1)), (1, Key(2), 0)]))
nan = float("nan")
print(sorted([(nan, 1), (nan, 0)], key=lambda t: (t[1], t[0]))[0][0] != 0)
try:
    sorted([(1, "a"), (1, 2)])
except TypeError:
    print("TypeError")
try:
    [(1, None), (1, None, 2), (1, 3)].sort()
except TypeError:
    print("TypeError again")
