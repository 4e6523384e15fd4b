# for loops over the built-in sequences and containers, whose iterators the loop steps itself:
# growing and shrinking lists, nested and abandoned loops, and heap iterators.


def walk(seq):
    out = []
    for x in seq:
        out.append(x)
    return out


print(walk([1, 2, 3]), walk((4, 5)), walk("abc"), walk(b"hi"), walk(bytearray(b"yo")), walk(range(3)))
print(sorted(walk({"k": 1, "j": 2})), sorted(walk({3, 1, 2})), walk(frozenset([7])), walk([]), walk(""))
print(walk({"a": 1}.items()), walk({"a": 1}.values()), walk(iter([8, 9])), walk(enumerate("xy")))

# a list that grows while it is walked is walked to its new end; one that shrinks stops early
grow = [1, 2, 3]
seen = []
for x in grow:
    seen.append(x)
    if x < 3:
        grow.append(x + 10)
print(seen, grow)
shrink = [1, 2, 3, 4, 5, 6]
seen = []
for x in shrink:
    seen.append(x)
    shrink.pop()
print(seen, shrink)

# nested loops over the same list, break and continue, and a loop left by an exception
pairs = []
data = [1, 2, 3]
for a in data:
    for b in data:
        if b == a:
            continue
        if b > 2:
            break
        pairs.append((a, b))
print(pairs)


def first_negative(seq):
    for x in seq:
        if x < 0:
            raise ValueError(x)
    return None


try:
    first_negative([3, 1, -4, 1])
except ValueError as e:
    print("ValueError", e)
print(first_negative((1, 2)))

# an iterator object held in a variable, stepped by a loop and by next() in turn
it = iter([1, 2, 3, 4, 5])
got = []
for x in it:
    got.append(x)
    got.append(next(it, None))
print(got)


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


print(walk(Countdown(4)), [c for c in Countdown(2)], sum(x for x in [1, 2, 3]))
