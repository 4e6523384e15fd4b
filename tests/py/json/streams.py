# json.dump and json.load on streams, with separators.
import io
import json

out = io.StringIO()
json.dump({"a": [1, 2, None]}, out)
json.dump([True], out, separators=(",", ":"))
print(repr(out.getvalue()))

for text in ('{"x": [1, "two", 3.5]}', "  [1, 2]  \n", "null"):
    print(json.load(io.StringIO(text)))

# A stream with trailing garbage is malformed.
try:
    json.load(io.StringIO("[1] 2"))
except ValueError:
    print("ValueError")

# Objects that are not streams.
for target in (None, 5):
    try:
        json.dump(1, target)
    except (TypeError, AttributeError, OSError):
        print("dump refused", repr(target))
try:
    json.load("[1]")
except (TypeError, AttributeError, OSError):
    print("load refused str")

# A round trip through a BytesIO.
b = io.BytesIO(b'{"k": "v"}')
print(json.load(b))
