# collections.deque: both ends, growth past the first ring size, maxlen dropping from the far end,
# indexing, rotation, and the errors.
from collections import deque

d = deque()
d.append(1)
d.append(2)
d.appendleft(0)
print(d, len(d), d[0], d[-1], list(d), 1 in d, 5 in d, bool(d), bool(deque()))
print(d.pop(), d.popleft(), d)
d.extend([3, 4, 5])
d.extendleft([-1, -2])
print(d)
d.extend(d)
print(d)
for n in (2, -3, 0, 9, -9):
    d.rotate(n)
    print(n, d)
d.rotate()
print(d)
d[1] = 99
d[-1] = 77
print(d, d[1], d[-1])
d.clear()
print(d, len(d), list(d))

# Growth: the ring wraps around many times and keeps its order.
big = deque()
for i in range(100):
    big.append(i)
    big.appendleft(-i)
print(len(big), big[0], big[-1], big[100], sum(big), list(big)[98:102])
for _ in range(150):
    big.popleft()
print(len(big), list(big))
for i in range(40):
    big.appendleft(i)
    big.pop()
print(len(big), list(big)[:5])

# maxlen: adding to a full deque drops an item from the other end.
b = deque([1, 2, 3], 3)
b.append(4)
print(b, b.maxlen, deque().maxlen)
b.appendleft(0)
print(b)
b.extend(range(10))
print(b)
b.extendleft("ab")
print(b)
print(deque(maxlen=0), deque("abc"), deque(range(5), maxlen=2), deque(iterable=[1], maxlen=None))
z = deque(maxlen=0)
z.append(1)
print(z, len(z))

# Equality and iteration.
print(deque([1, 2]) == deque([1, 2]), deque([1]) == deque([2]), deque([1]) == [1], deque([1], maxlen=5) == deque([1]))
print([x * 2 for x in deque([1, 2, 3])], sorted(deque([3, 1, 2])), max(deque([3, 1, 2])), tuple(deque("xy")))

for call in (lambda: deque().pop(), lambda: deque().popleft(), lambda: deque([1])[5], lambda: deque([1])[-2],
             lambda: deque(maxlen=-1), lambda: deque(5), lambda: deque([], 1, 2), lambda: deque([1])["x"]):
    try:
        call()
    except (IndexError, ValueError, TypeError) as e:
        print(type(e).__name__, e)

# Searching and editing in the middle, also after the ring has wrapped around its buffer.
w = deque(range(6))
for i in range(3):
    w.append(w.popleft())
print(w, w.count(4), w.count(9), w.index(0), w.index(4, 1), w.index(1, -3, 6), 1 in w)
w.remove(5)
w.insert(0, "a")
w.insert(-1, "b")
w.insert(100, "c")
w.insert(-100, "d")
print(w, len(w))
w.reverse()
print(w, w[0], w[-1])
c = w.copy()
c.append("new")
print(c, w, type(c).__name__, c == w)
bounded = deque([3, 1, 3], maxlen=4)
bc = bounded.copy()
bc.insert(1, 2)
print(bc, bc.maxlen, bounded)
e = deque()
e.reverse()
print(e, e.copy(), e.count(1))
for call in (lambda: deque([1, 2]).remove(3), lambda: deque([1, 2]).index(3), lambda: deque([1, 2]).index(1, 1),
             lambda: bc.insert(0, 9), lambda: deque([1]).insert("x", 1)):
    try:
        call()
    except (IndexError, ValueError, TypeError) as e:
        print(type(e).__name__, e)
