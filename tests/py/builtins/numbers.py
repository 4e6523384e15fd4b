# Built-in functions on numbers and characters: abs, bin, hex, oct, divmod, pow, round, chr, ord, hash.

print(abs(-5), abs(3.5), abs(-0.0), abs(-2 ** 40), abs(True), abs(-1073741824))
print(bin(10), bin(-10), bin(0), bin(True), hex(255), hex(-255), hex(2 ** 40), oct(8), oct(-8), oct(0))
for f in (bin, hex, oct):
    for bad in (1.5, "a", None):
        try:
            f(bad)
        except TypeError as e:
            print("TypeError", e)

# divmod: floor rules for every sign, floats and big integers.
for a, b in ((7, 2), (-7, 2), (7, -2), (-7, -2), (7.5, 2), (-7.5, 2), (2 ** 40, 3), (-(2 ** 40), 7)):
    print(a, b, divmod(a, b))
for a, b in ((1, 0), (1.5, 0), (2 ** 40, 0)):
    try:
        divmod(a, b)
    except ZeroDivisionError as e:
        print("ZeroDivisionError", e)

# pow with two and three arguments.
print(pow(2, 10), pow(2, -1), pow(2.0, 3), pow(-2, 3), pow(3, 4, 5), pow(2, 100, 1000), pow(-3, 3, 7), pow(7, -1, 11), pow(True, 2))
for args in ((2, 3, 0), (2.0, 3, 5), (2, 3, 5.0), (2, 0.5, 3)):
    try:
        print(pow(*args))
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)

# round: integers to tens and hundreds with ties to the even multiple, floats to the nearest even.
for args in ((25, -1), (35, -1), (15, -1), (-25, -1), (-35, -1), (1234, -2), (1250, -2), (1350, -2), (7, 2), (7, 0), (2 ** 70 + 5, -1), (2 ** 70 + 15, -1)):
    r = round(*args)
    print(args, r - 2 ** 70 if r > 2 ** 60 else r)
print(round(7), round(-7), round(True))
for x in (2.5, 3.5, -2.5, 0.5, -0.5, 1.5, 1.4999, 2.6):
    print(x, round(x), type(round(x)).__name__)
print(round(1.2345, 2), round(123.456, -1), round(-1.5, 0), round(2.5, None), type(round(2.5, 0)).__name__)
print(round(1.5, 30), round(3.0, -30))
for bad in ("1", [1], None):
    try:
        round(bad)
    except TypeError as e:
        print("TypeError", e)
for bad in (float("inf"), float("nan")):
    try:
        round(bad)
    except (OverflowError, ValueError) as e:
        print(type(e).__name__)

# chr and ord round trips over the UTF-8 lengths.
for c in (0, 65, 0x7f, 0x80, 0x7ff, 0x800, 0x263a, 0xffff, 0x10000, 0x10ffff):
    s = chr(c)
    print(c, len(s), len(s.encode()), ord(s) == c)
print(ord(b"a"), ord(bytearray(b"z")), ord("\n"))
for bad in (-1, 0x110000, 2 ** 40):
    try:
        chr(bad)
    except (ValueError, OverflowError) as e:
        print(type(e).__name__, e)
for bad in ("ab", "", b"ab", b"", "\u263a\u263a"):
    try:
        ord(bad)
    except TypeError as e:
        print("TypeError", e)
try:
    chr("a")
except TypeError as e:
    print("TypeError", e)

# hash: equal numbers hash alike; mutable containers are unhashable.
print(hash(1) == hash(1.0) == hash(True), hash(2 ** 40) == hash(2 ** 40), hash("ab") == hash("a" + "b"), hash((1, "x")) == hash((1, "x")), hash(None) == hash(None))
for bad in ([], {}, set()):
    try:
        hash(bad)
    except TypeError as e:
        print("TypeError", e)

# round's digits may be given by name
print(round(2.567, ndigits=2), round(25, ndigits=-1), round(1.5, ndigits=None))
for args, kw in (((1,), {"digits": 1}), ((1, 2), {"ndigits": 1}), ((1, 2, 3), {})):
    try:
        round(*args, **kw)
    except TypeError:
        print("TypeError", args, kw)
