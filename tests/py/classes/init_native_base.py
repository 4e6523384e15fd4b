# Calling classes with a built-in base and an __init__ written in Python. The built-in part is built
# by super().__init__(...) or, when __init__ leaves it alone, from the call's own arguments once
# __init__ returns (so a list subclass called with a list holds its items, and keyword arguments
# that the built-in constructor does not take fail after __init__ ran). Each shape runs several
# times, so that later calls take what earlier ones learned about the class.


# A built-in base that __init__ leaves alone is built from the call's own arguments.
class LaterList(list):
    def __init__(self, items, extra=0):
        self.extra = extra


class LaterDict(dict):
    def __init__(self, *args, **kw):
        self.n = len(kw)


class LaterError(Exception):
    def __init__(self, a, b):
        self.a = a


class EarlyAccess(list):
    def __init__(self, items):
        self.size = len(self)


class FailsBeforeBase(list):
    def __init__(self, items):
        if not items:
            raise ValueError("no items")
        super().__init__(items)


class Namespace:
    pass


ns = Namespace()
ns.later = LaterList
for round in range(3):
    ll = LaterList([round, 2])
    print(ll, ll.extra, ns.later([5]), ns.later([5]).extra)
    try:
        ns.later([5], extra=round)
    except TypeError:
        print("TypeError")
    print(sorted(LaterDict(a=round, b=2).items()), LaterDict(x=1).n, sorted(LaterDict([("k", round)]).items()))
    err = LaterError(round, "b")
    print(err.a, err.args, isinstance(err, Exception))
    try:
        EarlyAccess([1])
    except NotImplementedError:
        print("NotImplementedError")
    try:
        print(FailsBeforeBase([round]), FailsBeforeBase([]))
    except ValueError as e:
        print("ValueError", e)
    try:
        LaterList(5)
    except TypeError:
        print("TypeError")


