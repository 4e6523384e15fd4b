# Sorting keys of one common kind (small ints, strings, tuples starting with an int or a string),
# which is ordered by a short prefix of each key first: keys that agree in their first bytes or
# items, strings that share a long start, negative and far-apart ints, tuples of unequal lengths,
# stability and reverse order, and errors that leave the list as it was.
seed = 2024


def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return (seed >> 8) % n


def check(name, items, key=None):
    # stability shows in the indices: items are (value, index) pairs sorted by value
    pairs = [(v, i) for i, v in enumerate(items)]
    for rev in (False, True):
        if key is None:
            got = sorted(items, reverse=rev)
            print(name, rev, len(got), got[:4], got[-3:])
        else:
            got = sorted(pairs, key=lambda p: key(p[0]), reverse=rev)
            print(name, rev, len(got), [i for v, i in got[:6]], [i for v, i in got[-4:]])
        # the neighbours are in order, equal ones in input order
        for a, b in zip(got, got[1:]):
            ka = a if key is None else key(a[0])
            kb = b if key is None else key(b[0])
            if (kb < ka) if not rev else (ka < kb):
                print("out of order", a, b)
                break


letters = "ab\x00\xe9z"
def word(n, start=""):
    return start + "".join(letters[rand(len(letters))] for _ in range(n))


# strings: short, equal in their first four or eight bytes, one the start of another, non-ASCII
strs = [word(rand(12)) for _ in range(200)]
check("str", strs)
check("str shared start", [word(rand(6), "common-start-") for _ in range(200)])
check("str prefixes", ["abcd", "abcde", "abc", "abcd\x00", "abcd", "", "ab", "abcdefgh", "abcdefghi", "abcdefgh\x00"] * 5)
# the start that all share is narrowed by a later text, and not widened again by one after it
check("str narrowed start", ["abcz", "abx", "abcd", "abca", "ab~", "abcz\xe9"] * 3)
check("str key", strs, key=lambda s: s + "!")
check("str one char", list("sortedletters"))

# small ints: negative, the ends of the range, many equal
ints = [rand(2000) - 1000 for _ in range(300)] + [2**30 - 1, -2**30, 0, -1]
check("int key", ints, key=lambda v: v)
check("int key few", ints, key=lambda v: v % 3)
check("int key wide", ints, key=lambda v: v * 1000003 % 2**30 - 2**29)

# tuples starting with an int: second items of one kind, of mixed kinds, missing, a wide range
t_int_str = [(rand(5), word(rand(7), "k")) for _ in range(200)]
check("tuple int str", t_int_str)
check("tuple int str key", t_int_str, key=lambda t: (t[0], t[1]))
check("tuple int int", [(rand(4) - 2, rand(7) - 3) for _ in range(200)])
check("tuple lengths", [tuple(rand(3) for _ in range(rand(4))) for _ in range(200)])
check("tuple wide first", [(rand(3) * (2**30 - 1) - 2**30 + 1, rand(3)) for _ in range(100)])
check("tuple mixed second", [(rand(30), 0.5 * i if i % 2 else i) for i in range(100)])
check("tuple same first", [(7, word(rand(5))) for _ in range(100)])
check("tuple int then more", [(rand(3), rand(3), rand(50)) for _ in range(200)])
check("tuple big second", [(rand(2), 2**29 + rand(9) - 4) for _ in range(100)])

# tuples starting with a string
t_str = [(word(rand(9), "same"), rand(3)) for _ in range(200)]
check("tuple str", t_str)
check("tuple str lengths", [(), ("a",), ("a", 1), ("a", 0), ("",), ("ab", 2), ()] * 4)

# a few items sort on the stack, a few more take the heap; both alike
for n in (2, 3, 23, 24, 25, 40):
    xs = [word(3) for _ in range(n)]
    print(n, sorted(xs) == sorted(xs, key=lambda s: [s]), sorted(xs)[:2])

# errors in comparisons past the prefix leave the list as it was (python3 leaves it part-sorted)
bad = [(1, "a", 1), (0, "b", 2), (1, "a", "x")] * 10
copy = bad[:]
try:
    bad.sort()
except TypeError:
    print("TypeError", bad == copy)
bad = [(1, "a"), (1, 2)] * 20
try:
    bad.sort(reverse=True)
except TypeError:
    print("TypeError", bad == [(1, "a"), (1, 2)] * 20)
