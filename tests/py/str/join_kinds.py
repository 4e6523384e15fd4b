# str.join and bytes.join over items of every form: interned and heap strings, one-character
# strings, long texts, instances of classes derived from str, and items of the wrong kind.


class Tagged(str):
    pass


heap = "".join(["he", "ap", "%d" % 7])
long_text = "L" * 300
cases = [
    ("", list("sorted")),
    ("", sorted("anagram")),
    ("-", ["a", heap, "b"]),
    (", ", (heap, long_text[:5], "x")),
    ("", [long_text, "!", long_text[:3]]),
    ("..", [Tagged("t1"), "mid", Tagged("t2")]),
    ("\u00e9", ["\u20ac", "a", "\u00e9\u00e9"]),
    ("sep", ["only"]),
    ("sep", []),
    ("", ("a", "b", "c", "d", "e", "f", "g", "h")),
]
for sep, items in cases:
    r = sep.join(items)
    print(repr(r), len(r), type(r) is str)
print(repr("".join(iter(["g", "e", "n"]))), repr("-".join(c for c in "abc")))
print(b"".join([b"a", bytearray(b"b"), b"cd"]), b"-".join((b"x",)))
for sep, items in [("", ["a", 1]), ("", [b"a"]), (b"", ["a"]), ("-", ["a", None, "b"])]:
    try:
        sep.join(items)
        print("no error", items)
    except TypeError:
        print("TypeError", items)
