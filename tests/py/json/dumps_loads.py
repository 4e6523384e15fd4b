# json.dumps and json.loads: every value kind, escapes, separators, and round trips. The encoder
# writes text beyond ASCII as it is (UTF-8) and other control characters as \\u escapes.
import json

values = [
    None, True, False, 0, -1, 123456789, 2 ** 40, 1.5, -0.25, 1e10, "", "plain", 'quote " and \\ slash',
    "tab\there\nnewline\r\x08\x0c\x01\x1f", "caf\u00e9 \u20ac", [], {}, [1, [2, [3, []]]], (1, 2),
    {"a": 1}, {"k": [None, {"n": False}]}, [1.0, 2, "3"],
]
for v in values:
    s = json.dumps(v)
    print(s, repr(json.loads(s)))

# Separators: compact and custom.
# (Dicts with one key each, so the order of keys cannot matter.)
d = {"x": [1, {"z": None}, 2]}
print(json.dumps(d, separators=(",", ":")))
print(json.dumps(d, separators=(" , ", " : ")))
print(json.dumps([1, 2, 3], separators=(";", "=")))

# Keys that are numbers, booleans or None are written as text; others are refused.
for k in (1, 2.5, None, True, (1, 2), b"k"):
    try:
        print(json.dumps({k: 1}))
    except TypeError:
        print("TypeError key", repr(k))

# Objects that are not JSON values.
for v in (b"bytes", {1, 2}, object, 1j):
    try:
        json.dumps(v)
    except TypeError:
        print("TypeError", type(v).__name__)

# loads: whitespace, nesting, escapes, numbers.
texts = [
    ' \t\n{ "a" : [ 1 , 2 ] , "b" : { } }\r\n',
    '[]', '{}', '""', '"\\u0041\\u00e9\\u20ac"', '"\\"\\\\\\/\\b\\f\\n\\r\\t"',
    '"\\ud83d\\ude00"', '0', '-0', '12', '-7', '3.5', '-1.25e2', '1E3', '2e-2',
    'true', 'false', 'null', '[true,false,null]', '{"a":{"b":{"c":[1,{"d":2}]}}}',
    '{"dup": 1, "dup": 2}', '12345678901234567890',
]
def canon(v):
    """repr with every dictionary's keys in sorted order, whatever order the dictionary keeps."""
    if isinstance(v, dict):
        return "{" + ", ".join(repr(k) + ": " + canon(v[k]) for k in sorted(v)) + "}"
    if isinstance(v, list):
        return "[" + ", ".join(canon(x) for x in v) + "]"
    return repr(v)


for t in texts:
    print(repr(t), canon(json.loads(t)))

# loads takes bytes and bytearray as well as text.
print(json.loads(b'{"b": [1]}'), json.loads(bytearray(b"[2]")))

# A text with unicode survives a round trip.
s = "\u00fcber \u4e2d\u6587 \U0001f600"
print(json.loads(json.dumps(s)) == s)
