# Iteration: the iterator protocol of native and Python objects, for loops with else/break, sequence
# unpacking and its errors.


class Up:
    def __init__(self, n):
        self.i = 0
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i


class Squares:
    def __getitem__(self, i):
        if i >= 4:
            raise IndexError("done")
        return i * i


class StopsWithStopIteration:
    def __getitem__(self, i):
        if i == 2:
            raise StopIteration
        return i


class BadGetitem:
    def __getitem__(self, i):
        raise KeyError("not an end marker")


print([x for x in Up(3)], [x for x in Squares()], [x for x in StopsWithStopIteration()])
it = iter(Up(2))
print(next(it), next(it), next(it, "default"))
try:
    next(it)
except StopIteration:
    print("StopIteration at the end")
try:
    for x in BadGetitem():
        pass
except KeyError as e:
    print("other exceptions propagate:", e)

for x in Up(3):
    if x == 5:
        break
else:
    print("for-else runs without break")
for x in Up(3):
    if x == 2:
        break
else:
    print("not printed")
print("broke at", x)

for bad in (5, None):
    try:
        iter(bad)
    except TypeError as e:
        print("TypeError:", e)


class NotAnIterator:
    def __iter__(self):
        return 5


try:
    for x in NotAnIterator():
        pass
except TypeError as e:
    print("TypeError:", e)

d = {"a": 1}
for k in d:
    print("dict key", k)

# Unpacking.
a, b = 1, 2
(c, d), e = (3, 4), 5
f, *g = range(4)
*h, i = Up(3)
j, *k, l = (7, 8, 9, 10)
print(a, b, c, d, e, f, g, h, i, j, k, l)
m, n = Up(2)
print(m, n)
for target, value in ((2, [1, 2, 3]), (2, (1,)), (3, Up(2)), (1, Up(4))):
    try:
        if target == 2:
            p, q = value
        elif target == 3:
            p, q, r = value
        else:
            (p,) = value
    except ValueError as e:
        print("ValueError:", e)
for value in ((1,), [1, 2], Up(1)):
    try:
        s, *t, u = value
        print("star unpack", s, t, u)
    except ValueError as e:
        print("ValueError:", e)
try:
    a, b = 5
except TypeError as e:
    print("TypeError:", e)
