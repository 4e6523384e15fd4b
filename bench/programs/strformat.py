# String building and formatting: %-formatting, str.format, f-strings, join, replace, padding.
def report(n):
    lines = []
    for i in range(n):
        name = "item%04d" % i
        price = (i * 7919) % 10000
        line = "{:<10}|{:>8}|{:^6}".format(name, price, i % 100)
        line += f" q={i % 17:3d} tag={name.upper()[-3:]}"
        lines.append(line)
    return "\n".join(lines)

total = 0
digest = 0
for rnd in range(100):
    text = report(6000)
    total += len(text)
    parts = text.replace("item", "it").split("\n")
    for p in parts[::50]:
        digest = (digest * 31 + len(p.strip()) + p.count("|")) % 1000000007
    buf = []
    for i in range(3000):
        buf.append(str(i))
        buf.append(",")
    s = "".join(buf)
    total += len(s)
print(total, digest)
print(report(3))
