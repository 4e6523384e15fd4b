# re.sub, subn, split, findall and finditer: group references, functions, counts and empty matches.
import re

subs = [
    (r"(\w+)@(\w+)", r"\2 at \1", "joe@home bob@work"),
    (r"(?P<y>\d{4})-(?P<m>\d\d)", r"\g<m>/\g<y>", "on 2024-05 and 1999-12"),
    (r"(\d)", r"\g<1>0", "a1b2"),
    (r"a", r"\n\t\\", "xax"),
    (r"x*", "-", "abc"),
    (r"", "-", "ab"),
    (r"b*", "+", "abbc"),
    (r"(a)|b", r"[\1]", "ab"),
    (r"\s+", " ", "  lots   of\t\n space "),
    (r"q", "Q", "no match here"),
    (r"(?i)A", "_", "aAbA"),
]
for pat, repl, s in subs:
    print(repr(pat), repr(re.sub(pat, repl, s)), re.subn(pat, repl, s))

# count limits the replacements.
print(re.sub("a", "b", "aaaa", 2), re.sub("a", "b", "aaaa", count=1), re.subn("a", "b", "aaaa", 3))

# A function receives the match object and returns the replacement.
print(re.sub(r"\d+", lambda m: str(int(m.group()) * 2), "a1 b22 c333"))
print(re.sub(r"(?P<w>\w)(\w*)", lambda m: m.group("w").upper() + m.group(2), "hello big world"))

# Compiled patterns have the same methods.
r = re.compile(r"[,;]\s*")
print(r.sub("|", "a, b;c ,d"), r.split("a, b;c ,d"), r.split("a, b;c ,d", 2))

splits = [
    (r",", "a,b,,c,"), (r"(,)", "a,b"), (r"\s*", "a b"), (r"x", ""), (r"x*", "axbc"),
    (r"(a)|(b)", "1a2b3"), (r"\W+", "Words, words, words."), (r"(\W+)", "Words, words."),
]
for pat, s in splits:
    print(repr(pat), repr(s), re.split(pat, s))
print(re.split(",", "a,b,c,d", 2), re.split(",", "a,b,c", maxsplit=1))

finds = [
    (r"\d+", "a1b22c333"), (r"(\w)(\d)", "a1 b2 c"), (r"(a)(b)?", "ab a"), (r"a*", "baac"),
    (r"x", "abc"), (r"\b\w", "one two three"), (r"(?:a|b)+", "abxba"),
]
for pat, s in finds:
    print(repr(pat), re.findall(pat, s), [m.span() for m in re.finditer(pat, s)])

# bytes in, bytes out.
print(re.sub(rb"\d", b"#", b"a1b2"), re.split(rb",", b"x,y"), re.findall(rb"[a-z]", b"a1b"))
print(re.sub(rb"(\w)", lambda m: m.group(1).upper(), b"ab"))

# Text beyond ASCII: positions count characters.
print(re.sub("\u00e9", "e", "caf\u00e9 cr\u00e8me"), re.split("\u20ac", "1\u20ac2"), [m.span() for m in re.finditer(".", "\u00e9a")])

# re.escape leaves nothing special.
s = "a.b*c?[x]"
print(re.escape("ab_1"), re.match(re.escape(s), s).group() == s)
