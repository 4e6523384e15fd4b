# Building nested records, writing them as JSON text and reading them back.
import json

def make_records(n):
    recs = []
    for i in range(n):
        recs.append({
            "id": i,
            "name": "user%d" % i,
            "active": i % 3 != 0,
            "tags": ["t%d" % (i % 7), "g%d" % (i % 5)],
            "score": (i * 37) % 1000,
            "address": {"street": "%d Main St" % (i % 300), "zip": "%05d" % (i * 7 % 99999)},
        })
    return recs

total = 0
length = 0
for rnd in range(46):
    recs = make_records(3000)
    text = json.dumps(recs)
    length += len(text)
    back = json.loads(text)
    for r in back:
        if r["active"]:
            total += r["score"] + len(r["tags"]) + int(r["address"]["zip"])
print(length, total)
r = back[5]
print(r["name"], r["tags"], r["address"]["zip"], json.dumps([r["id"], r["active"], None, 1.5, "q\"x"]))
