# json.loads over many records: repeated keys (the decoder reuses key strings it made), keys that
# share length and end characters, strings with and without escapes, escapes after plain text,
# and text that is not valid UTF-8.
# stress: collect every 3000 allocations
import json

# Keys of equal length and equal last character, whose first characters differ by 64: any table
# indexed by those must still compare the whole key.
text = '[' + ','.join('{"a1": %d, "!1": %d, "a1x": "v%d", "A1": [%d], "k\\u00e9y": "%d\\n"}' % (i, -i, i, i, i)
                      for i in range(300)) + ']'
recs = json.loads(text)
print(len(recs), sorted(recs[0].items()), sorted(recs[299].items()))
print(all(sorted(r) == ["!1", "A1", "a1", "a1x", "k\u00e9y"] for r in recs))
print(sum(r["a1"] for r in recs), sum(r["!1"] for r in recs), sum(r["A1"][0] for r in recs))
print(all(r["a1x"] == "v%d" % i and r["k\u00e9y"] == "%d\n" % i for i, r in enumerate(recs)))

# Keys used as values and values used as keys stay distinct objects where they must.
d = json.loads('{"x": "x", "y": {"x": ["x", "y"]}, "": ""}')
print(sorted(d.items(), key=repr), d["y"]["x"])

# Strings: plain, escape first, escape after plain text, only escapes, multi-byte text, long.
for t in ['"plain"', '"\\"q"', '"abc\\tdef"', '"\\\\\\/\\b\\f\\n\\r\\t"', '"caf\u00e9 \u20ac"',
          '"\\ud83d\\ude00 ok"', '"x' + 'y' * 300 + '\\u0041"', '""', '"' + "k" * 64 + '"']:
    print(repr(json.loads(t)), repr(json.loads('{' + t + ': 1}')))

# Control characters must be escaped; invalid UTF-8 in bytes input is refused.
for t in ['"a\nb"', '{"a\tb": 1}', b'"\xff"', b'{"\xc3": 1}', b'{"ok\xe2\x82": 1}', '{"ab\\q": 1}']:
    try:
        print(repr(json.loads(t)))
    except ValueError:
        print(repr(t), "ValueError")

# Writing: escapes at the start, the end and between runs of plain text.
for s in ["x" * 40 + '"' + "y\\z\n\x01\x1f" + "w" * 3, "plain", "", '"', "\\", '""', "\t\r~", "a\x00b"]:
    t = json.dumps(s)
    print(t, json.loads(t) == s)
print(json.dumps({"k\"ey": ["v\\al", "\x02"]}))
