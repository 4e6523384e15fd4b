# collections.namedtuple: field access by name and index, construction from positionals and
# keywords, defaults, _fields, _replace, _asdict, _make, tuple behaviour, subclassing.
from collections import namedtuple

P = namedtuple("P", "x y")
p = P(1, 2)
print(p, p.x, p.y, p[0], p[-1], len(p), p == (1, 2), (1, 2) == p, tuple(p), P._fields, isinstance(p, tuple), p + (3,))
x, y = p
print(x, y, P(y=5, x=4), P(1, y=9), p._replace(y=10), p, P._make([7, 8]), P._make(range(2)), p._asdict() == {"x": 1, "y": 2})
print(p[0:1], p * 2, 2 in p, p.count(2), p.index(2), sorted(P(3, 1)), hash(p) == hash((1, 2)), {p: "key"}[(1, 2)])
print(P(1, 2) < P(1, 3), max(P(5, 2), P(4, 9)), type(p).__name__, type(p) is P, P.__name__)

Q = namedtuple("Q", ["a", "b", "c"], defaults=[20, 30])
print(Q(1), Q(1, 2), Q(1, 2, 3), Q(1, c=5), Q._fields)
R = namedtuple("R", "a, b,c")
print(R(1, 2, 3), R._fields)
S = namedtuple("S", ("only",))
print(S(1), S._fields, S(only=[]))
E = namedtuple("E", "")
print(E(), len(E()), E._fields)
print(namedtuple("N", "a b", rename=False, defaults=None, module="m")(1, 2))

for call in (lambda: P(1), lambda: P(1, 2, 3), lambda: P(1, z=2), lambda: P(1, x=2), lambda: p._replace(z=1),
             lambda: namedtuple("D", "a b", defaults=[1, 2, 3]), lambda: namedtuple("T"), lambda: namedtuple("T", 5)):
    try:
        call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
try:
    p.x = 5
except AttributeError as e:
    print("AttributeError", e)
try:
    p[0] = 5
except TypeError as e:
    print("TypeError", e)


class Point(namedtuple("Point", "x y")):
    def norm2(self):
        return self.x * self.x + self.y * self.y


pt = Point(3, 4)
print(pt.norm2(), pt.x, pt[1], len(pt), isinstance(pt, tuple), pt == (3, 4))

# _asdict keeps the field order, also after the dict is changed.
P = namedtuple("P", "zeta alpha mid")
p = P(1, 2, 3)
d = p._asdict()
print(d, list(d), d["alpha"], d == {"mid": 3, "zeta": 1, "alpha": 2})
d["new"] = 4
d["zeta"] = 0
del d["mid"]
print(d, len(d), d.get("mid"), "new" in d, list(d.items()))
