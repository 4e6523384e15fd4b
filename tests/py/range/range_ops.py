# range: construction, length, iteration, indexing and slicing, membership, comparison, printing;
# slice objects and their indices.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

for r in (range(5), range(2, 8), range(10, 0, -3), range(0), range(5, 2), range(-3, 3, 2), range(0, -5, -1)):
    print(r, list(r), len(r), bool(r))
check("range(1, 2, 0)", lambda: range(1, 2, 0))
check("range('a')", lambda: range("a"))
check("range()", lambda: range())
r = range(10, 0, -3)
print(r[0], r[1], r[-1], r[1:], r[::-1], r[1:3], range(10)[2:8:3], range(1, 3)[::-1])
check("r[4]", lambda: r[4])
print(7 in range(1, 10, 3), 8 in range(1, 10, 3), 10 in range(1, 10, 3), -2 in range(0, -5, -1), "a" in range(3))
print(range(5) == range(0, 5, 1), range(0) == range(3, 3), range(0, 3) == range(0, 3, 2), range(1) == [0])
print(hash(range(0)) == hash(range(4, 4, 2)), range(0, 10, 2).start, range(0, 10, 2).stop, range(0, 10, 2).step)
print(range(1, 10, 3).index(7), range(1, 10, 3).count(7), range(1, 10, 3).count(8))
check("index missing", lambda: range(3).index(5))
total = 0
for i in range(1000):
    total += i
print(total)
it = iter(range(3))
print(next(it), next(it), next(it))
big = range(-1073741824, 1073741823, 1073741823)
print(list(big), len(range(-2000000000, 2000000000)))

print(slice(3), slice(1, 5), slice(1, None, -2), slice(1, 2) == slice(1, 2), slice(1, 2) == slice(1, 3))
s = slice(1, None, -2)
print(s.start, s.stop, s.step, s.indices(10), slice(-100, 100).indices(5), slice(None, None, -1).indices(0))
check("indices step 0", lambda: slice(None, None, 0).indices(3))
check("hash(slice)", lambda: hash(slice(1)))
print("abcdef"[slice(1, 4)], [1, 2, 3][slice(None, None, -1)])
