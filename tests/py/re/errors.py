# re's errors: malformed patterns raise re.error, wrong argument types TypeError, bad group
# references in replacements re.error or IndexError.
import re

bad = [
    "(", ")", "a)", "(a", "a**", "*a", "+", "a{2}{3}", "[a", "[z-a]", "[]", r"\q", "(?P<1>a)",
    "(?P<a>a)(?P<a>b)", r"(a)\2", r"\1(a)", "a{3,2}", "(?z)a", "x(?i)", "(?P<a", "(?P=b)", "\\",
    r"\x4", "(?", "(?P", "[a-\\d]",
]
for p in bad:
    try:
        re.compile(p)
        print(repr(p), "compiled")
    except re.error:
        print(repr(p), "error")

# Patterns that are fine, near the errors above.
for p in ("a{,}", "{", "a{", "a{x}", "}", "]", r"[\]]", "(?:)", "()", "a||b", "[-]", r"\\"):
    try:
        print(repr(p), re.compile(p).match(p) is not None)
    except re.error:
        print(repr(p), "error")

# Mixing text and bytes, and non-string arguments.
for args in ((1, "a"), ("a", 1), ("a", b"a"), (b"a", "a"), ("a", None)):
    try:
        re.match(*args)
    except TypeError:
        print("TypeError", repr(args))

# Replacement templates referring to missing groups.
for pat, repl in (("(a)", r"\2"), ("(a)", r"\g<zz>"), ("(?P<n>a)", r"\g<2>"), ("a", r"\g<0"), ("(a)", "\\")):
    try:
        print(repr(re.sub(pat, repl, "a")))
    except (re.error, IndexError):
        print("bad template", repr(repl))

# A replacement function must return text of the subject's kind.
for f in (lambda m: 5, lambda m: b"x", lambda m: [m]):
    try:
        re.sub("a", f, "a")
    except TypeError:
        print("TypeError from function")

# Match objects refuse unknown groups.
m = re.match("(a)(?P<n>b)?", "a")
for g in (3, -1, "x", 1.5):
    try:
        m.group(g)
    except (IndexError, TypeError):
        print("refused group", repr(g))
print(m.group(2), m.span(2), m.groups(), m.groupdict())
