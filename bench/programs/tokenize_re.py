# Tokenising arithmetic and assignment statements with re, then counting token kinds.
import re

TOKEN = re.compile(r"\s*(?:(\d+\.\d*|\d+)|([A-Za-z_][A-Za-z_0-9]*)|(==|<=|>=|\*\*|[-+*/()=<>,]))")

def make_source(n):
    names = ["alpha", "beta", "x1", "y_2", "total", "count"]
    lines = []
    x = 1
    for i in range(n):
        x = (x * 48271) % 2147483647
        a = names[x % 6]
        b = names[(x >> 4) % 6]
        lines.append("%s = (%s + %d.5) * %s ** 2 - %d / (%s + 1)" % (a, b, x % 97, a, x % 13, b))
    return lines

def tokenize(line):
    pos = 0
    out = []
    while pos < len(line):
        m = TOKEN.match(line, pos)
        if not m:
            break
        if m.group(1):
            out.append(("num", m.group(1)))
        elif m.group(2):
            out.append(("name", m.group(2)))
        else:
            out.append(("op", m.group(3)))
        pos = m.end()
    return out

kinds = {}
names = {}
total = 0
for line in make_source(58000):
    for kind, text in tokenize(line):
        kinds[kind] = kinds.get(kind, 0) + 1
        total += 1
        if kind == "name":
            names[text] = names.get(text, 0) + 1
print(total, sorted(kinds.items()))
print(sorted(names.items()))
words = re.findall(r"[a-z]+", " ".join(make_source(200)))
print(len(words), words[:5])
