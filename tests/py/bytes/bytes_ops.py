# bytes: construction, indexing and slicing, operators, the methods, hex conversions and % formatting.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

print(bytes(), bytes(3), bytes([104, 105]), bytes(range(65, 70)), bytes("hé", "utf-8"), bytes(b"ab"))
check("bytes('hi')", lambda: bytes("hi"))
check("bytes([256])", lambda: bytes([256]))
check("bytes(-1)", lambda: bytes(-1))
check("bytes('hé', 'ascii')", lambda: bytes("hé", "ascii"))
b = b"hello"
print(len(b), b[0], b[-1], b[1:3], b[::2], b[::-1], b[10:], list(b[:2]))
check("b[5]", lambda: b[5])
check("b['x']", lambda: b["x"])
for c in b"ab":
    print(c)
print(b + b"!", b * 2, 0 * b, b"" + b, b"abc" < b"abd", b"ab" < b"abc", b == b"hello", b == "hello")
print(b"ll" in b, 104 in b, b"" in b, b"x" in b)
check("256 in b", lambda: 256 in b)
check("'l' in b", lambda: "l" in b)
check("b + 'x'", lambda: b + "x")
print(b.find(b"l"), b.rfind(b"l"), b.find(108), b.index(b"o"), b.count(b"l"), b.startswith(b"he"), b.endswith(b"lo"))
check("b.find('l')", lambda: b.find("l"))
check("b.find(300)", lambda: b.find(300))
print(b"a,b,,c".split(b","), b"  a b ".split(), b"a b c".rsplit(None, 1), b"-".join([b"a", b"b"]), b"x\ny\r\n".splitlines())
print(b"  hi  ".strip(), b"xxhixx".lstrip(b"x"), b"aaa".replace(b"a", b"bc"), b"ab".center(6, b"*"), b"a=b".partition(b"="))
print(b"Hello".lower(), b"Hello".upper(), b"abc".isalpha(), b"123".isdigit(), b" ".isspace(), b"AB".isupper(), b"ab".islower())
print(b"h\xc3\xa9".decode(), b"hi".decode("ascii"), b"\x01\xab\xff".hex(), b"\x01\x02\x03".hex(":"), b"\x01\x02\x03".hex("-", 2))
print(bytes.fromhex("01 ab FF"), bytes.fromhex(""), b"".fromhex("7a7a"))
check("fromhex odd", lambda: bytes.fromhex("abc"))
check("fromhex bad", lambda: bytes.fromhex("0g"))
check("decode bad", lambda: b"\xc3".decode())
print(b"%s=%d" % (b"k", 3), b"%5s|%-3s|" % (b"ab", b"c"), b"%c%c" % (65, b"z"), b"%x" % 255)
check("b'%s' % 'str'", lambda: b"%s" % "str")
print(hash(b"abc") == hash(b"ab" + b"c"), {b"k": 1}[b"k"])

# Decoding with an error handler: "ignore" drops what starts no valid character, "replace" puts
# U+FFFD for each invalid byte or cut-off character; "strict" and no handler raise UnicodeError.
data = b"ok\xff\xc3\xa9\xc3(\xe2\x82\xac\xed\xa0\x80!\xf0\x9f"
for errors in ("ignore", "replace"):
    print(repr(data.decode("utf-8", errors)), repr(str(data, "utf-8", errors)), repr(data.decode(errors=errors)))
print(repr(b"a\xe9b".decode("ascii", "replace")), repr(b"a\xe9b".decode("ascii", "ignore")), repr(b"abc".decode("utf-8", "ignore")))
for call in (lambda: data.decode(), lambda: data.decode("utf-8", "strict"), lambda: str(data, "utf-8"), lambda: b"\xe9".decode("ascii")):
    try:
        call()
    except UnicodeError:
        print("UnicodeError")
for d in (b"\xe2\x82(", b"\xf0\x9f\x98", b"\xe0\x80\x80", b"\xf4\x90\x80\x80", b"\x80\x80", b"\xc0\xaf", b"a\xf0\x9f\x98\x80b"):
    print(repr(d.decode("utf-8", "replace")), repr(d.decode("utf-8", "ignore")))
