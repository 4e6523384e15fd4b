# Built-ins of a variable number of arguments: calls within their signature run, calls outside it
# raise TypeError (too few, too many, a keyword where none is taken).

CALLS = [
    ("sum()", lambda: sum()),
    ("sum(range(4))", lambda: sum(range(4))),
    ("sum(range(4), 10)", lambda: sum(range(4), 10)),
    ("sum([1], 2, 3)", lambda: sum([1], 2, 3)),
    ("min()", lambda: min()),
    ("min(3, 1, 2)", lambda: min(3, 1, 2)),
    ("max([4, 9], key=abs)", lambda: max([4, -9], key=abs)),
    ("[1, 2].pop()", lambda: [1, 2].pop()),
    ("[1, 2].pop(0)", lambda: [1, 2].pop(0)),
    ("[1, 2].pop(0, 1)", lambda: [1, 2].pop(0, 1)),
    ("[1, 2].pop(index=0)", lambda: [1, 2].pop(index=0)),
    ("getattr(1)", lambda: getattr(1)),
    ("getattr([], 'append') is not None", lambda: getattr([], "append") is not None),
    ("getattr(1, 'x', 5)", lambda: getattr(1, "x", 5)),
    ("getattr(1, 'x', 5, 6)", lambda: getattr(1, "x", 5, 6)),
    ("next(iter([7]), 0, 1)", lambda: next(iter([7]), 0, 1)),
    ("next(iter([]), 0)", lambda: next(iter([]), 0)),
]
for text, call in CALLS:
    try:
        print(text, "->", call())
    except TypeError:
        print(text, "-> TypeError")
