# json.loads rejects malformed text with ValueError, and deep nesting ends in an exception,
# never a crash.
# stress: collect every 5000 allocations
import json

bad = [
    '', ' ', '[', ']', '{', '}', '[1,]', '[,1]', '{"a":}', '{"a" 1}', '{a: 1}', '{1: 2}',
    '"unterminated', '"bad \\x escape"', '"\\u12"', '"\\uZZZZ"', 'tru', 'nul', 'True', 'None',
    '01', '1.', '.5', '-', '1e', '+1', '[1 2]', '{"a":1,}', '[1]x', '1 2', '"a" "b"', 'nan',
    '{"a":1 "b":2}', '[1,,2]', '\x00',
]
for t in bad:
    try:
        print(repr(t), "->", repr(json.loads(t)))
    except ValueError:
        print(repr(t), "ValueError")

# Nesting works to any depth that memory allows (the decoder keeps its containers on the heap);
# the depth reached is checked, so a decoder that lost a level would show.
for depth in (50, 100000):
    for text in ("[" * depth + "]" * depth, '{"a":' * depth + "1" + "}" * depth):
        try:
            v = json.loads(text)
            n = 0
            while isinstance(v, (list, dict)) and v:
                v = v[0] if isinstance(v, list) else v["a"]
                n += 1
            print(depth, "ok", n)
        except (ValueError, RuntimeError, MemoryError):
            print(depth, "raised")
# An unclosed deep text is malformed.
try:
    json.loads("[" * 100000)
except (ValueError, RuntimeError, MemoryError):
    print("unclosed raised")

deep = []
for i in range(100000):
    deep = [deep]
# The encoder recurses: it either writes the whole text or stops with RuntimeError at the stack limit.
try:
    print("dumps deep", json.dumps(deep) == "[" * 100001 + "]" * 100001)
except RuntimeError:
    print("dumps deep", True)

# A list that contains itself.
loop = [1]
loop.append(loop)
try:
    json.dumps(loop)
except (ValueError, RuntimeError, MemoryError):
    print("self-reference raised")
