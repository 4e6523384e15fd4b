# str(), repr() quoting and escapes, concatenation, repetition and construction from bytes.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

for t in ("plain", "it's", 'say "hi"', "a'b\"c", "\x00\x07\x7f\t\n\r\\", "é€", "\x1b[0m"):
    print(repr(t), len(repr(t)), str(t) == t)
print(repr(""), str(""), repr(str()))
print(str(12), str(-3), str(None), str(True), str([1, "a"]), str((1,)), str(b"x"), repr(b"x'\x80"))
print(str(b"hi", "utf-8"), str(b"hi", "ascii"), str(b"h\xc3\xa9", "utf-8"))
check("str(b'h\\xc3\\xa9', 'ascii')", lambda: str(b"h\xc3\xa9", "ascii"))
check("str(b'\\xc3\\x28', 'utf-8')", lambda: str(b"\xc3\x28", "utf-8"))
check("str(b'hi', 'ebcdic')", lambda: str(b"hi", "ebcdic"))
check("str('x', 'utf-8')", lambda: str("x", "utf-8"))

a = "ab"
print(a + "cd", a + "", "" + a, a * 3, 3 * a, a * 0, a * -2, "é" * 2)
print(a + "" is a, "" + a is a, a * 1 is a)
x = "x"
for i in range(5):
    x += x
print(len(x), x[:4])
check("'a' * 'b'", lambda: "a" * "b")
check("'a' + None", lambda: "a" + None)
check("'a' * 1.5", lambda: "a" * 1.5)
parts = []
for i in range(20):
    parts.append(str(i))
joined = "".join(parts)
print(joined, len(joined))
s = ""
for p in parts:
    s = s + p
print(s == joined)
