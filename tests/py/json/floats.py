# Floats in JSON text: the system's single-precision float text both ways, infinities and NaN as
# the language's encoder writes them, and numbers beyond the float range.
import json

for v in (0.1, 1 / 3, 1e-7, 3.4e38, -0.0, 100.0, 2.5e-5, 16777216.0, float("inf"), float("-inf")):
    s = json.dumps(v)
    print(repr(v), s, json.loads(s) == v)
nan = json.loads(json.dumps(float("nan")))
print(json.dumps(float("nan")), nan != nan)
print(json.loads("[1e39, -1e39, 1e-50, 0.30000001, 5E+2, -2.5e-3]"))
print(json.dumps([1.5, {"f": 2.0}, -7.25e-10]))
# A float that takes all seven digits survives a round trip through the text.
vals = [1.234567, 9.876543e20, 1.1754944e-38, 3.1415927]
print(json.loads(json.dumps(vals)) == vals)
