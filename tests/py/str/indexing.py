# Indexing and slicing str by code point over UTF-8, length, iteration, membership and ordering.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

s = "aé€😀"  # 1, 2, 3 and 4 bytes in UTF-8
print(len(s), len(s.encode()))
for i in range(-5, 5):
    check("s[%d]" % i, lambda: s[i])
check("'abc'[-1]", lambda: "abc"[-1])
check("'aé'[1]", lambda: "aé"[1])
check("'aé'[2]", lambda: "aé"[2])
check("'abc'['x']", lambda: "abc"["x"])
check("'abc'[True]", lambda: "abc"[True])

t = "héllo wörld"
for a, b in ((1, 4), (-5, None), (None, -9), (2, 1), (-100, 100), (7, 8), (0, 0), (None, None)):
    check("t[%s:%s]" % (a, b), lambda: t[a:b])
check("'abc'[::2]", lambda: "abc"[::2])
check("'abc'[::-1]", lambda: "abc"[::-1])
check("'abc'[2:1]", lambda: "abc"[2:1])
check("'abc'[::1]", lambda: "abc"[::1])
check("t[1:100000]", lambda: t[1:100000])

# iteration yields one-character strings
out = []
for c in s:
    out.append(c)
print(out, len(out))
print(list("añb"))

# membership and comparison
print("ö" in t, "wö" in t, "" in t, "x" in t)
check("1 in 'abc'", lambda: 1 in "abc")
print("abc" < "abd", "ab" < "abc", "b" > "abc", "" < "a", "é" > "z", "abc" == "abc", "a" != "b")
check("'a' < 1", lambda: "a" < 1)
check("'a' + 1", lambda: "a" + 1)
check("'a' < b'a'", lambda: "a" < b"a")
print("a" == b"a", "abc" == "ab" + "c")

# a text built at run time equals the literal, and both find the same dictionary entry
key = "".join(["ke", "y", "_", "name"])
d = {"key_name": 1}
print(key == "key_name", d[key], hash(key) == hash("key_name"))
