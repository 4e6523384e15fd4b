# Tuples as dict and set keys: items equal by value across types, nested tuples, strings and big
# integers.
# stress: collect every 1000 allocations

big = 10**30
cases = [
    ("ints", (1, 2), (1, 2), True),
    ("order matters", (1, 2), (2, 1), False),
    ("int and float", (1, 2), (1.0, 2), True),
    ("bools", (True, 0), (1, False), True),
    ("lengths differ", (1, 2), (1, 2, 3), False),
    ("empty", (), (), True),
    ("strings", ("ab", "c"), ("a" + "b", "c"), True),
    ("big ints", (big, -big), (10**30, -(10**30)), True),
    ("big and small", (big,), (big // 10**29 - 10,), False),
    ("nested", ((1, (2, 3)), "x"), ((1, (2, 3)), "x"), True),
    ("nested differ", ((1, (2, 3)), "x"), ((1, (2, 4)), "x"), False),
    ("negative", (-1, -2), (-1, -2), True),
    ("none", (None, 1), (None, 1), True),
]
for title, stored, probe, same in cases:
    d = {stored: "v"}
    s = {stored}
    found = (probe in d, probe in s, d.get(probe))
    print(title, found, found[0] == same)

# A tuple holding a NaN is found as the same tuple object only.
t = (float("nan"), 1)
d = {t: 1}
print(t in d, (float("nan"), 1) in d, len({(float("nan"),), (float("nan"),)}))

# Many coordinate pairs and their neighbours.
cells = {(x, y) for x in range(-30, 30) for y in range(-30, 30) if (x * y) % 3 == 0}
counts = {}
for (x, y) in cells:
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            if dx or dy:
                c = (x + dx, y + dy)
                counts[c] = counts.get(c, 0) + 1
print(len(cells), len(counts), counts[(0, 0)], counts.get((100, 100)), sum(counts.values()))
