# re: compile, match, search, fullmatch and match objects over groups, named groups, alternation,
# classes, anchors and greedy and lazy repetition.
import re

cases = [
    (r"abc", "xabcx"), (r"a.c", "a\nc abc"), (r"^ab", "ab"), (r"^ab", "cab"), (r"ab$", "cab\n"),
    (r"a|b|cd", "xxcd"), (r"(a|ab)(c|bcd)", "abcd"), (r"[a-c]+", "xxcabz"), (r"[^a-c]+", "abcxyz"),
    (r"[\d.]+", "v1.25b"), (r"\w+\s\w+", "  hello world  "), (r"\D\W\S", "a!b"), (r"[-a]", "z-"),
    (r"[]a]", "]"), (r"a*", "bbb"), (r"a+?", "aaa"), (r"a*?b", "aaab"), (r"a{2}", "aaaa"),
    (r"a{2,3}", "aaaa"), (r"a{2,}", "aaaaa"), (r"a{,2}", "aaaa"), (r"a{2,3}?", "aaaa"), (r"x?y", "y"),
    (r"(\d+)-(\d+)", "tel 12-345"), (r"(?P<key>\w+)=(?P<val>\w*)", "a=1 b="), (r"(a)|(b)", "b"),
    (r"(a(b(c)))", "abc"), (r"(?:ab)+", "ababx"), (r"\bfoo\b", "a foo b"), (r"\Bo\B", "foo"),
    (r"\.\*\+\?\(\)\[\]\{\}\|\^\$\\", ".*+?()[]{}|^$\\"), (r"\x41\t", "A\t"), (r"(a*)*b", "aaab"),
    (r"(a|b)*c", "ababc"), (r"", "abc"), (r"\Aab\Z", "ab"), (r"(?i)hello", "HeLLo"),
    (r"caf\u00e9", "un caf\u00e9"), (r"[\u00e0-\u00ff]+", "na\u00efve"), (r".", "\u20ac"),
]
for pat, s in cases:
    m = re.search(pat, s)
    if m is None:
        print(repr(pat), None)
    else:
        print(repr(pat), repr(m.group(0)), m.groups(), m.span(), m.start(), m.end())

# match only at the start, fullmatch over the whole subject, search anywhere.
for pat, s in ((r"\d+", "12ab"), (r"\d+", "ab12"), (r"a|ab", "ab"), (r"a+", "aaa"), (r"a+", "aab")):
    r = re.compile(pat)
    print(repr(pat), repr(s), [m and m.group() for m in (r.match(s), r.fullmatch(s), r.search(s))])

# pos and endpos on compiled patterns.
r = re.compile(r"\d")
print(r.search("a1b2c3", 2).group(), r.match("a1b2", 1).group(), r.search("a1b2", 0, 1))
print(r.fullmatch("a1b", 1, 2).group(), r.search("abc9", endpos=3))

# Match objects: group by number and name, several at once, missing groups, groupdict, lastindex.
m = re.match(r"(?P<first>\w+) (?P<last>\w+)(?P<tail>!)?", "Ada Lovelace")
print(m.group(1), m.group("last"), m.group(0, 2), m.group("first", 1), m.group("tail"))
print(sorted(m.groupdict().items()), m["first"], m[2], m.groups(), m.groups("-"))
print(m.span(2), m.start("last"), m.end(1), m.span("tail"), m.lastindex)
print(m.re.pattern if hasattr(m, "re") else "no re", m.string)
for bad in (4, "nope", -1):
    try:
        m.group(bad)
    except IndexError:
        print("IndexError", repr(bad))

# Flags, as arguments and inline.
print(re.match("abc", "ABC", re.I).group(), re.match("ABC", "abc", re.IGNORECASE).group())
print(re.findall("^x", "x\nx\nx", re.M), re.findall("^x", "x\nx"), re.findall("a.b", "a\nb", re.S))
print(re.search("(?s)a.b", "a\nb").group() == "a\nb", re.findall("(?m)y$", "y\ny"))
print(int(re.I), int(re.M), int(re.S), re.IGNORECASE == re.I, re.MULTILINE == re.M, re.DOTALL == re.S)

# bytes patterns match bytes.
m = re.search(rb"(\d+)", b"ab 42")
print(m.group(1), m.span())
print(re.match(rb"[\x80-\xff]+", b"\x80\xfe\x00").group())

# The compiled pattern is reusable and has flags and groups.
r = re.compile(r"(?P<n>\d)(x)?", re.M)
print(r.pattern, r.groups, sorted(r.groupindex.items()), int(r.flags & re.M))

# lastindex and lastgroup: the group that closed last, by position and then by its place in the pattern.
for p, s in [("(a)(b?)", "a"), ("((a)b)", "ab"), ("((a))", "a"), ("()()", ""), ("(a)|(b)", "b"), ("(?P<x>a)(?P<y>b)?", "a"),
             ("(a)(?:b(c))?", "a"), ("(a(b)?)", "a"), ("(?P<o>(?P<i>a))", "a"), ("(a)(b*)(c*)", "a"), ("[(](a)", "(a"),
             (r"\((a)(?:x)?", "(a"), ("(?:(a)|(b))*", "ab"), ("(?:(a)|(b))*", "ba"), ("a", "a"), ("(?P<n>a)(?P=n)", "aa")]:
    m = re.match(p, s)
    print(repr(p), m.lastindex, m.lastgroup)
