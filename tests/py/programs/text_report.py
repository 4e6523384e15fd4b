# Text processing: word counts, a Caesar cipher round trip, line wrapping and a column report.
TEXT = """The quick brown fox jumps over the lazy dog. The dog sleeps;
the fox, being quick, runs away! Quick thinking wins: the end."""


def words(text):
    out = []
    word = ""
    for ch in text.lower():
        if ch.isalpha():
            word += ch
        elif word:
            out.append(word)
            word = ""
    if word:
        out.append(word)
    return out


counts = {}
for w in words(TEXT):
    counts[w] = counts.get(w, 0) + 1
top = sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))[:5]
for word, n in top:
    print("{:<8}{:>3} {}".format(word, n, "*" * n))
print("distinct:", len(counts), "total:", sum(counts.values()))


def caesar(text, shift):
    out = []
    for ch in text:
        if "a" <= ch <= "z":
            out.append(chr((ord(ch) - ord("a") + shift) % 26 + ord("a")))
        elif "A" <= ch <= "Z":
            out.append(chr((ord(ch) - ord("A") + shift) % 26 + ord("A")))
        else:
            out.append(ch)
    return "".join(out)


secret = caesar("Attack at Dawn, 5 sharp!", 13)
print(secret, "|", caesar(secret, -13))


def wrap(text, width):
    lines, line = [], ""
    for w in text.split():
        if line and len(line) + 1 + len(w) > width:
            lines.append(line)
            line = w
        else:
            line = w if not line else line + " " + w
    if line:
        lines.append(line)
    return lines


for i, line in enumerate(wrap(TEXT, 22), 1):
    print("%2d| %-22s |%3d" % (i, line, len(line)))

# a small CSV-style table: parse, total per column, align
csv = "item,qty,price\nbolt,120,0.25\nnut,300,0.10\nwasher,75,0.05\ngear,4,12.50"
rows = [line.split(",") for line in csv.splitlines()]
header, body = rows[0], rows[1:]
total = 0
for name, qty, price in body:
    cents = int(qty) * int(price.replace(".", ""))
    total += cents
    print("%-8s %5s x %6s = %8s" % (name, qty, price, "%d.%02d" % divmod(cents, 100)))
print("%-8s %24s" % ("total", "%d.%02d" % divmod(total, 100)))
print(" / ".join(h.upper().center(8, ".") for h in header))
print(TEXT.count("the"), TEXT.find("dog"), TEXT.rfind("dog"), TEXT.replace("the", "a", 2)[:30])
print([s.strip() for s in TEXT.split(".") if s.strip()][1].partition(";"))
