# list.pop at every position of lists around the length where the move of the items after the popped
# one changes method, with negative, out-of-range and non-int indexes, and a queue drained from the front.

for n in (1, 2, 15, 16, 17, 18, 19, 40):
    for index in (0, 1, n // 2, n - 1, n, -1, -n, -n - 1):
        items = list(range(100, 100 + n))
        try:
            got = items.pop(index)
            print(n, index, got, len(items), items[:3], items[-3:], sum(items))
        except IndexError:
            print(n, index, "IndexError", len(items), items == list(range(100, 100 + n)))

items = [[], "a", None, 2.5, (1,)]
print(items.pop(), items.pop(0), items.pop(-2), items)

for bad in ("0", 1.0, None):
    try:
        [1, 2, 3].pop(bad)
    except TypeError:
        print("TypeError for", repr(bad))
print([5, 6, 7].pop(True), [5, 6, 7].pop(False), [5, 6, 7].pop(-(2 ** 0)))
try:
    [1].pop(2 ** 100)
except (IndexError, OverflowError):
    print("error for a big index")
try:
    [].pop()
except IndexError as e:
    print("IndexError:", e)

# A queue drained from the front while it is refilled: every item comes out once, in order.
queue = list(range(20))
out = []
n = 20
while queue:
    v = queue.pop(0)
    out.append(v)
    if v % 3 == 0 and n < 60:
        queue.append(n)
        n += 1
print(len(out), out == sorted(out), out[:5], out[-5:], queue)

# Popping until empty shrinks the list's room and leaves no stale items behind.
big = [str(i) for i in range(100)]
while len(big) > 1:
    big.pop(len(big) // 3)
print(big, big.pop(), big)
