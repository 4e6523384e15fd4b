# The str methods: searching, splitting and joining, stripping, replacing, case and classes,
# centring, partitioning, encoding; with their errors.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

h = "hello world"
for args in (("o",), ("o", 5), ("o", 5, 7), ("z",), ("", 11), ("", 12), ("l", -3), ("l", None, 3)):
    print("find", args, h.find(*args), h.rfind(*args))
print(h.index("o"), h.rindex("o"), "éte".find("t"), "étéé".rfind("é"), "étéé".find("é", 1))
check("index missing", lambda: h.index("z"))
check("rindex missing", lambda: h.rindex("h", 1))
check("find int", lambda: h.find(1))
print("aaaa".count("aa"), "aaaa".count(""), "abc".count("", 1), "ééé".count("é", 1), "abc".count("x"))
print(h.startswith("he"), h.startswith("wo", 6), h.endswith("lo", 0, 5), h.endswith("ll", 0, 4),
      h.startswith(("x", "hel")), h.endswith(("x", "y")), h.startswith("", 11), h.startswith("", 12))

print("a,b,,c".split(","), "  a b  c ".split(), "".split(), "".split(","), "a b c".split(None, 1))
print("  a b  c ".split(maxsplit=1), "a,b,c".split(",", 0), "a::b::c".split("::"), "a,b".split(sep=","))
print("a,b,c".rsplit(",", 1), "  a b  c ".rsplit(None, 1), "a::b::c".rsplit("::"), "x".rsplit("x"))
check("split empty", lambda: "abc".split(""))
check("split bad kw", lambda: "abc".split(step=1))
check("split too many", lambda: "a,b".split(",", 1, 3))
check("rsplit too many", lambda: "a,b".rsplit(",", 1, 3))
check("splitlines too many", lambda: "a".splitlines(True, 1))
check("encode too many", lambda: "a".encode("utf-8", "strict", 1))
print("ab\ncd\r\nef\rg".splitlines(), "ab\n\nc\n".splitlines(True), "".splitlines(), "a\x0bb\x1cc".splitlines())
print("-".join(["a", "b", "c"]), ", ".join(("x",)), "".join([]), "+".join("abc"), "/".join(x for x in "pq"))
check("join int", lambda: "-".join(["a", 1]))
check("join bytes", lambda: "-".join(["a", b"b"]))

print(repr("  hi \t\n".strip()), "xxhixx".lstrip("x"), "xxhixx".rstrip("x"), "éhé".strip("é"), "abcba".strip("ab"))
print("aaa".replace("a", "bb"), "aaa".replace("a", "b", 2), "abc".replace("", "-"), "abc".replace("", "-", 2),
      "éé".replace("", "."), "abc".replace("x", "y"), "abab".replace("ab", ""), "a".replace("a", "a" * 3, -1))
print(repr("ab".center(5)), repr("ab".center(6, "*")), repr("abc".center(6)), repr("abc".center(2)), repr("é".center(3, "·")))
check("center fill", lambda: "ab".center(5, "**"))
print("a=b=c".partition("="), "a=b=c".rpartition("="), "abc".partition("="), "abc".rpartition("="))
check("partition empty", lambda: "abc".partition(""))
print("Hello World".lower(), "Hello World".upper(), "ÉtÉ".lower())
for t in ("", " \t\n", "abc", "abC", "ab1", "123", "1.5", "AB1", "Ab", "ab1", "1"):
    print(repr(t), t.isspace(), t.isalpha(), t.isdigit(), t.isupper(), t.islower())
print("hé".encode(), "hi".encode("ascii"), "hé".encode("utf-8"), "x".encode(encoding="utf8"))
check("encode ascii", lambda: "hé".encode("ascii"))
check("encode unknown", lambda: "hé".encode("koi8-r"))

# methods through the class
print(str.upper("abc"), str.join(",", ["a", "b"]))
check("str.upper(1)", lambda: str.upper(1))
