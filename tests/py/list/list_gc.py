# Containers and strings stay intact while the collector runs in the middle of building, sorting and
# slicing them: the heap starts small, so the loops below collect many times (key functions and
# formatting allocate as they go).


def churn():
    junk = []
    for i in range(200):
        junk.append([i, str(i)])
    return len(junk)

words = []
for i in range(3000):
    words.append("w%d" % (i * 7919 % 3000))
churn()
words.sort(key=lambda w: (len(w), w))
print(len(words), words[:3], words[-3:])
checksum = 0
for w in words:
    checksum = (checksum * 31 + len(w)) % 1000003
print(checksum)

nested = []
for i in range(500):
    nested.append([i, str(i), (i, i * 2)])
    if i % 100 == 0:
        churn()
nested[10:490] = nested[100:120]
print(len(nested), nested[9], nested[10], nested[-1])

s = ""
for i in range(400):
    s += "%03d," % i
    if i % 97 == 0:
        churn()
print(len(s), s[:12], s[-8:], s.count(","), s.split(",")[399])

parts = s.split(",")
churn()
joined = "|".join(parts)
print(len(joined), joined[:10], joined.replace("|", "")[:9])

d = {}
for w in words[:200]:
    d[w] = w.upper()
churn()
ok = True
for w in words[:200]:
    if d[w] != w.upper():
        ok = False
print(ok, len(d))
