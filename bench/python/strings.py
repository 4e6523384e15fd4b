# String work: splitting, joining, formatting, searching, replacing and building texts piece by piece.
text = " ".join(["word%d" % (i % 997) for i in range(5000)])
total = 0
for k in range(80):
    parts = text.split()
    total += len(parts)
    total += text.count("word1") + text.find("word996")
    up = text.upper().replace("WORD", "w")
    total += len(up)
    out = []
    for i in range(0, 2000, 7):
        out.append("{}:{:>5}|{:.2f}".format(parts[i], i, i / 7))
    total += len(",".join(out))
s = ""
for i in range(5000):
    s += str(i)
total += len(s) + len(s[100:4000].strip("0"))
print(total)
