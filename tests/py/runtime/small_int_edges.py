# Small-integer fast paths at the edges of the 31-bit range: results that no longer fit become big
# integers, and the big results compute correctly.

lo = -1073741824   # smallest small integer
hi = 1073741823    # largest small integer
cases = (
    ("lo * -1", lambda: lo * -1), ("-lo", lambda: -lo), ("abs(lo)", lambda: abs(lo)),
    ("hi + 1", lambda: hi + 1), ("lo - 1", lambda: lo - 1), ("hi += 1", None),
    ("1 << 30", lambda: 1 << 30), ("1 << 31", lambda: 1 << 31), ("-1 << 31", lambda: -1 << 31),
    ("3 << 40", lambda: 3 << 40), ("hi << 1", lambda: hi << 1), ("lo << 0", lambda: lo << 0),
    ("-8 >> 100", lambda: -8 >> 100), ("8 >> 100", lambda: 8 >> 100), ("lo >> 31", lambda: lo >> 31),
    ("46341 * 46341", lambda: 46341 * 46341), ("hi * hi", lambda: hi * hi), ("lo * lo", lambda: lo * lo),
    ("2 ** 30", lambda: 2 ** 30), ("2 ** 62", lambda: 2 ** 62), ("(-3) ** 33", lambda: (-3) ** 33),
    ("7 ** 0", lambda: 7 ** 0), ("0 ** 0", lambda: 0 ** 0), ("(-1) ** 99", lambda: (-1) ** 99),
    ("lo // -1", lambda: lo // -1), ("lo % -1", lambda: lo % -1), ("divmod(lo, -1)", lambda: divmod(lo, -1)),
    ("divmod(-7, 2)", lambda: divmod(-7, 2)), ("divmod(7, -2)", lambda: divmod(7, -2)),
    ("hi + hi", lambda: hi + hi), ("lo + lo", lambda: lo + lo), ("hi - lo", lambda: hi - lo),
    ("~lo", lambda: ~lo), ("~hi", lambda: ~hi), ("lo ^ -1", lambda: lo ^ -1),
    ("(1 << 40) >> 39", lambda: (1 << 40) >> 39), ("(hi + 1) - 1", lambda: (hi + 1) - 1),
    ("-(hi + 1) == lo", lambda: -(hi + 1) == lo), ("hash(hi + 1 - 1) == hash(hi)", lambda: hash(hi + 1 - 1) == hash(hi)),
)
for text, f in cases:
    if f is None:
        v = hi
        v += 1
        print(text, "=", v)
        continue
    r = f()
    print(text, "=", r, type(r).__name__)

for text, f in (("divmod(7, 0)", lambda: divmod(7, 0)), ("lo << -1", lambda: lo << -1),
                ("(1 << 40) << -1", lambda: (1 << 40) << -1)):
    try:
        f()
    except (ZeroDivisionError, ValueError) as e:
        print(text, "->", type(e).__name__, e)

# A native method loaded through its class checks the type of its first argument.
print(str.upper("abc"), list.append)
for call in (lambda: str.upper(5), lambda: list.append((), 1)):
    try:
        call()
    except TypeError as e:
        print("TypeError:", e)
