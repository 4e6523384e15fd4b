# %s and %r without width or precision print the value straight into the result: every kind of
# value, classes with their own __str__/__repr__ (also ones that format with % themselves or raise),
# bytes templates, and texts long enough to leave the stack.
class R:
    def __init__(self, v):
        self.v = v

    def __repr__(self):
        return "R(%r)" % (self.v,)

    def __str__(self):
        return "r%s" % self.v


class Bad:
    def __repr__(self):
        raise ValueError("no repr")


class S(str):
    pass


values = [0, -7, 2**31, -(10**30), 1.5, None, True, "plain", "quote'd", 'both\'"', "tab\tnl\n",
          "é€", b"by\x00tes", (1, "a"), [None, [2]], {"k": "v"}, R(3), R("x"), R(R([1])), S("sub"),
          "long " * 40]
for v in values:
    print("%s|%r" % (v, v))
print("%s%s%r%r" % (1, "a", 2, "b"))
print("%(a)s %(b)r" % {"a": R(1), "b": "x"})
print(b"%r %s" % (b"q", b"z"))
print(len("%s" % ("x" * 1000,)), len("%r" % (["y" * 50] * 40,)))
for v in (Bad(),):
    try:
        print("<%s%r>" % (v, v))
    except Exception as e:
        print(type(e).__name__, e)
