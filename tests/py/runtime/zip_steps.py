# zip steps each of its iterators itself (lists, tuples, strings and other built-in iterators
# directly): every kind of iterator must give the same items, in the same order, as iterating it
# alone, in loops that unpack and in those that take the tuple.


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


def gen(n):
    for i in range(n):
        yield i * 10


def sources():
    return [[1, 2, 3, 4], (5, 6, 7, 8), "abcd", range(4), b"wxyz", bytearray(b"pq"), gen(4), Countdown(3),
            iter([9, 8]), {"k": 1}.keys(), [[0], [1]], reversed([1, 2, 3])]


srcs = sources()
for i in range(len(srcs)):
    for j in range(len(srcs)):
        a, b = sources()[i], sources()[j]
        unpacked = [(x, y) for x, y in zip(a, b)]
        a, b = sources()[i], sources()[j]
        whole = list(zip(a, b))
        if unpacked != whole:
            print("differ", i, j, unpacked, whole)
        if i == j or i + 1 == j:
            print(i, j, unpacked)

# four at once, and items lost to a short partner stay lost, as when zip makes tuples
w, x, y, z = [1, 2, 3], "abc", (7, 8), range(100)
print([(p, q, r, s) for p, q, r, s in zip(w, x, y, z)])
it1, it2 = iter([1, 2, 3]), iter("ab")
for p, q in zip(it1, it2):
    pass
print(list(it1), list(it2))

# a list that grows while zip walks it: the new items are met, as its iterator meets them
grow = [1, 2]
seen = []
for a, b in zip(grow, range(6)):
    if len(grow) < 5:
        grow.append(a * 10)
    seen.append((a, b))
print(seen)
