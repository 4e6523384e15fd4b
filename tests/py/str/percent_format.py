# printf-style % formatting of str: conversions, flags, width and precision, '*', mapping keys,
# and its errors.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

cases = (
    ("%d|%i|%u", (5, -3, 7)), ("%5d|%-5d|%05d", (42, 42, 42)), ("%+d % d %+d", (3, 3, -3)),
    ("%x %X %o", (255, 255, 8)), ("%#x %#X %#o", (255, 255, 8)), ("%.3d|%5.3d|%-6.3d|", (7, -7, 7)),
    ("%s and %r", ("a", "a")), ("%5s|%-5s|%.2s|%.1r", ("ab", "ab", "abc", "abc")),
    ("%c%c%c", (65, "z", 233)), ("100%%", ()), ("%*d|%-*d|%.*s", (4, 1, 4, 1, 2, "abc")),
    ("%f|%.1f|%e|%g", (1.5, 2.25, 1500.0, 0.0001)), ("%10.3f|%-10.2e|%G", (3.25, 1234.5, 1e-10)),
    ("%d", (3.7,)), ("%x", (-255,)), ("%s", (None,)), ("%5.1f%%", (99.5,)), ("%s", ([1, 2],)),
    ("%s-%s", ((1, 2), {"k": 1})), ("%d", (True,)), ("%x", (2 ** 40,)), ("%d", (-(10 ** 20),)),
    ("%08.3f|%+.2e", (-3.5, 12.5)), ("%5s|%-4r|", ("é", "é")),
)
for pattern, args in cases:
    check(pattern, lambda: pattern % args)
check("single arg", lambda: "<%s>" % [1, 2])
check("single tuple arg", lambda: "<%s>" % ((1, 2),))
check("mapping", lambda: "%(a)s-%(b)d-%(a)r" % {"a": "x", "b": 2})
check("mapping unused", lambda: "no fields" % {"a": 1})
check("missing key", lambda: "%(c)s" % {"a": 1})

errors = (
    ("%d %d", (1,)), ("%d", (1, 2)), ("%", ()), ("abc %", ()), ("%(a", {"a": 1}), ("%(a)s", (1,)),
    ("%y", (1,)), ("%c", ("ab",)), ("%c", (1.5,)), ("%c", (0x110000,)), ("%x", (1.5,)), ("%d", ("1",)),
)
for pattern, args in errors:
    check(pattern, lambda: pattern % args)
