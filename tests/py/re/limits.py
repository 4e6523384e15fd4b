# What this engine leaves out and where it stops: lookaround and conditionals are refused at
# compile time, a match that needs more backtracking room than the limit raises RuntimeError, and
# deeply nested or very long patterns end in a result or an exception, never a crash.
import re

for p in ("(?=a)", "(?!a)", "(?<=a)b", "(?<!a)b", "(?(1)a|b)", "(?#comment)", "a{70000}", "(?P>x)"):
    try:
        re.compile(p)
        print(repr(p), "compiled")
    except re.error:
        print(repr(p), "error")

# Single-character repetition needs no backtracking room, whatever the subject's length.
long = "ab" * 20000
for p in (r".*", r"[ab]*$", r"[ab]*?$", r"\w+", r"(?:[ab])*"):
    print(p, re.match(p, long).end())

# A group repeated once per character needs a choice point for each.
for n in (100, 20000):
    try:
        print(n, re.match(r"(a|b)*", "ab" * n).end())
    except RuntimeError as e:
        print(n, "RuntimeError", e)

# Nesting in the pattern is parsed without recursion.
for depth in (50, 5000):
    p = "(" * depth + "a" + ")" * depth
    try:
        m = re.match(p, "a")
        print(depth, m.group(depth) if depth <= 100 else m.end())
    except (re.error, RuntimeError, MemoryError) as e:
        print(depth, type(e).__name__)
for p in ("(?:" * 5000 + "a" + ")" * 5000, "(" * 5000, "a" * 100000, "a|" * 5000):
    try:
        r = re.compile(p)
        print(len(p), "compiled", r.match("a") is not None)
    except (re.error, RuntimeError, MemoryError) as e:
        print(len(p), type(e).__name__)
