# Making classes and instances: class statements and type(name, bases, dict), __new__ and __init__,
# and the class attributes __name__, __bases__, __dict__.


class WithNew:
    def __new__(cls, *args):
        print("__new__", cls.__name__, args)
        obj = super().__new__(cls)
        obj.made_by_new = True
        return obj

    def __init__(self, *args):
        print("__init__", args)


w = WithNew(1, 2)
print(w.made_by_new, type(w) is WithNew)


class SubNew(WithNew):
    pass


print(type(SubNew(3)).__name__)


# __new__ returning something else: __init__ is skipped.
class Other:
    def __new__(cls):
        return [1, 2]

    def __init__(self):
        print("never runs")


print(Other())


class Singleton:
    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = object.__new__(cls)
        return cls._instance


print(Singleton() is Singleton())

# __init__ must return None; arguments must fit.


class BadInit:
    def __init__(self):
        return 5


class NoInit:
    pass


class TwoArgs:
    def __init__(self, a, b=2):
        self.ab = (a, b)


print(TwoArgs(1).ab, TwoArgs(1, b=3).ab, TwoArgs(b=4, a=0).ab)
for call in (BadInit, lambda: NoInit(1), lambda: TwoArgs(), lambda: TwoArgs(1, 2, 3), lambda: TwoArgs(1, c=2)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)

# type() with one and three arguments.
T = type("T", (), {"x": 5, "f": lambda self: self.x * 2})
T2 = type("T2", (T,), {"y": 1})
print(T().f(), T2().f(), T.__name__, T2.__name__, T.__bases__ == (object,), T2.__bases__ == (T,), issubclass(T2, T))
print(type(5) is int, type(type) is type, type(T2()) is T2, type(T) is type, type("s") is str)
for args in ((1, 2), (), ("A", 5, {}), ("A", (), 5), ("A", (5,), {}), ("A", (T,), {}, 1)):
    try:
        type(*args)
    except TypeError as e:
        print("TypeError", len(args), e)
try:
    type("B", (len.__class__,), {})
except TypeError as e:
    print("TypeError", e)

# Class attributes.


class Desc:
    "a docstring"
    value = 1

    def method(self):
        return self.value


print(sorted(k for k in Desc.__dict__ if not k.startswith("__")), Desc.__dict__["value"])
try:
    Desc.__dict__["value"] = 2
except TypeError:
    print("TypeError: class __dict__ is read-only")
inst = Desc()
inst.extra = 3
print(inst.__dict__, inst.method(), Desc.method(inst), Desc.method is Desc.method)
Desc.value = 10
Desc.added = lambda self: "added later"
print(inst.method(), inst.added())
del Desc.added
print(hasattr(inst, "added"))
try:
    del Desc.never_there
except AttributeError as e:
    print("AttributeError", e)
try:
    int.value = 1
except (AttributeError, TypeError) as e:
    print(type(e).__name__, e)

# Methods every instance gets from object.
o = object()
print(type(o).__name__, o == o, o != object(), hash(o) == hash(o))
try:
    object(1)
except TypeError as e:
    print("TypeError", e)
x = NoInit()
print(x.__eq__(x), x.__ne__(x), x.__eq__(1), str(x) == repr(x), NoInit.__init__(x))
try:
    object.__new__(int)
except TypeError as e:
    print("TypeError", e)
try:
    object.__setattr__(1, "a", 2)
except (TypeError, AttributeError) as e:
    print(type(e).__name__, e)

# The class cell: methods defined in the class see it through super() and __class__.


class Cell:
    def which(self):
        return __class__.__name__


class CellChild(Cell):
    pass


print(CellChild().which())
