# getattr, setattr, hasattr, delattr, callable, id, globals, locals and dir.


class A:
    cls_attr = 1

    def method(self):
        return "method"


a = A()
setattr(a, "x", 5)
print(getattr(a, "x"), getattr(a, "y", "default"), getattr(a, "cls_attr"), getattr(a, "method")(), getattr(A, "method")(a))
print(hasattr(a, "x"), hasattr(a, "y"), hasattr(A, "method"), hasattr(1, "to_bytes"), hasattr([], "append"))
bound = getattr(a, "method")
print(bound(), bound == a.method, getattr(a, "nope", None))
delattr(a, "x")
print(hasattr(a, "x"), getattr(a, "x", "gone"))
setattr(A, "added", 7)
print(a.added)
for call in (lambda: getattr(a, "x"), lambda: delattr(a, "x"), lambda: setattr(1, "a", 2), lambda: getattr(a, 1), lambda: getattr(a)):
    try:
        call()
    except (AttributeError, TypeError) as e:
        print(type(e).__name__, e)


# An attribute load that raises something other than AttributeError is not hidden by hasattr.
class Raises:
    @property
    def bad(self):
        raise KeyError("bad")


try:
    hasattr(Raises(), "bad")
except KeyError:
    print("KeyError passes through hasattr")
print(getattr(Raises(), "missing", "default"))

print(callable(len), callable(1), callable(int), callable(lambda: 0), callable(A), callable(a), callable(a.method), callable("s".upper))
print(isinstance(id(a), int), id(a) == id(a), id(a) != id(A()), id(len) == id(len), id(1) == id(1))

g = globals()
print(g["A"] is A, g["__name__"], "a" in g)
g["made_here"] = 3
print(made_here)
print(locals() is globals())


def f():
    return "in function"


print(sorted(dir(a))[-3:], "method" in dir(A), "append" in dir([]), "to_bytes" in dir(1))


class Custom:
    def __dir__(self):
        return ["b", "a"]


print(dir(Custom()))
names = dir()
print("A" in names, "f" in names, "__name__" in names)
