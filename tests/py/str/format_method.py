# str.format: automatic and manual numbering, keywords, indexing, conversions, nested specifications,
# and the format-specification mini-language for int, float and str values; with their errors.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

print("{} {}".format(1, 2), "{1} {0} {1}".format("a", "b"), "{a}-{b!r}".format(a=1, b="x"))
print("{{}} {}".format(3), "{0[1]} {1[k]}".format([7, 8], {"k": "v"}), "{!s:>4}|".format("ab"))
print("{0:{w}.{p}f}|".format(3.14159, w=8, p=2))
print("{:{}}|{:>{}}|".format(1, 3, "x", 4))
print("{}".format("é"), "{:*^7}".format("é"), "{:é<4}".format("a"))

specs = (
    (5, ""), (5, "5"), (5, "<5"), (5, "^5"), (5, "*>5"), (-5, "=5"), (-5, "05"), (5, "+"), (-5, "+"),
    (5, " "), (255, "x"), (255, "#X"), (5, "b"), (5, "#b"), (8, "#o"), (1234567, ","), (1234567, "_"),
    (255, "_x"), (1234, "09,"), (-1234, "09,"), (65, "c"), (233, "c"), (65, "3c"), (66, "*<3c"), (True, ""), (True, "d"), (False, ">6"),
    (2 ** 70, ","), (-(2 ** 40), "#x"), (1.5, ""), (1.5, "8.2f"), (1.5, "e"), (0.25, "%"), (0.5, ".1%"),
    (1.5, "+.1f"), (-1.5, "08.2f"), (1234.5, ",.1f"), (1.0, ".3"), (12.0, ".2e"), (2, ".2f"), (3, "g"),
    (1.5, "<8"), (1.5, "^9.3f"), (100.0, "E"), ("ab", "5"), ("ab", ">5"), ("ab", "^5"), ("abc", ".2"),
    ("ab", "x^6"), ("é", "3"), ("ab", "05"), (None, ""), ([1, 2], ""), ((1,), ">6"),
)
for value, spec in specs:
    check("{!r:>12} {:5}".format(value, repr(spec)), lambda: ("{:" + spec + "}").format(value))

errors = (
    ("{", ()), ("}", ()), ("x}y", ()), ("{0} {}", (1, 2)), ("{} {0}", (1, 2)), ("{2}", (1,)),
    ("{x}", ()), ("{!x}", (1,)), ("{!r", (1,)), ("{0.real}", (1,)), ("{:s}", (5,)), ("{:d}", (1.5,)),
    ("{:d}", ("a",)), ("{:+}", ("a",)), ("{:=5}", ("a",)), ("{:+c}", (5,)), ("{:.2d}", (5,)), ("{:5x5}", (5,)),
)
for pattern, args in errors:
    check(pattern, lambda: pattern.format(*args))
