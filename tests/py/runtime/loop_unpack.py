# for loops whose target unpacks what zip, enumerate or a dict's items give: the loop takes the items
# straight from the iterator, and must behave exactly as if it unpacked a tuple.
import gc

# (header, iterable, how many names the loop unpacks into)
def pairs(it):
    out = []
    for a, b in it:
        out.append((a, b))
    return out


def triples(it):
    out = []
    for a, b, c in it:
        out.append((a, b, c))
    return out


d = {"k": 1, "j": 2, "i": 3}
print(pairs(zip([1, 2, 3], "xyz")), pairs(zip([1, 2, 3], "xy")), pairs(zip([], [1])))
print(triples(zip([1, 2], [3, 4], [5, 6, 7])), pairs(enumerate("ab")), pairs(enumerate("ab", -1)))
print(sorted(pairs(d.items())), pairs({}.items()), pairs(enumerate(x * x for x in range(3))))
print(pairs(enumerate([], 10**30)), pairs(enumerate("z", 2**31 - 1)), pairs(enumerate("z", 10**20)))

# a count or arity that does not match unpacks through the ordinary path, with its error
cases = (
    (pairs, zip([1], [2], [3])),
    (triples, zip([1], [2])),
    (pairs, zip("ab")),
    (triples, enumerate([(1, 2)])),
    (pairs, {"ab": 1}.keys()),
    (pairs, {"k": 1}.values()),
    (triples, {"k": 1}.items()),
    (pairs, iter([(1, 2), (3, 4, 5)])),
)
for walk, it in cases:
    try:
        print(walk(it))
    except (ValueError, TypeError) as exc:
        print(type(exc).__name__)

# nested targets, a loop left early and the same iterator taken up again
print([(a, b, c) for (a, b), c in zip([(1, 2), (3, 4)], "pq")])
z = zip(range(5), range(10, 15))
for a, b in z:
    if a == 1:
        break
print(next(z), pairs(z), next(z, "done"))
e = enumerate("abcd")
next(e)
for i, c in e:
    if c == "c":
        break
print(list(e))


# a return from inside the loop, and a generator inside
def find(xs, want):
    for i, x in enumerate(xs):
        if x == want:
            return i
    return -1


print(find("hello", "l"), find("hello", "z"), sum(x * y for x, y in zip(range(100), range(100, 200))))


# an exception from the inner iterator comes out of the loop
def boom():
    yield 1
    raise KeyError("inner")


try:
    for a, b in zip(boom(), "abc"):
        print("got", a, b)
except KeyError as exc:
    print("KeyError", exc.args)

# no tuple is made per step: 2000 steps allocate (nearly) nothing
gc.collect()
gc.disable()
xs = list(range(2000))
ys = list(range(2000))
before = gc.mem_alloc()
for x, y in zip(xs, ys):
    pass
for i, x in enumerate(xs):
    pass
grew = gc.mem_alloc() - before
gc.enable()
print(grew < 2000)
