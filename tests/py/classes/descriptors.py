# Properties, descriptor objects (__get__, __set__, __delete__, __set_name__), static and class
# methods, and special members added to a class after it was made.


class Temp:
    def __init__(self):
        self._c = 0

    @property
    def c(self):
        return self._c

    @c.setter
    def c(self, v):
        if v < -273:
            raise ValueError("too cold")
        self._c = v

    @c.deleter
    def c(self):
        print("deleting c")
        self._c = None

    @property
    def ro(self):
        return "read-only"

    wo = property(None, lambda self, v: print("wo set", v))
    kw = property(fget=lambda self: "kw getter", doc="ignored")


t = Temp()
t.c = 25
print(t.c, t.ro, t.kw, "c" in t.__dict__)
try:
    t.c = -300
except ValueError as e:
    print("ValueError", e)
del t.c
print(t.c)
t.wo = 3
for stmt in ("t.ro = 1", "del t.ro", "t.wo"):
    try:
        exec(stmt)
    except AttributeError as e:
        print("AttributeError", stmt, e)
p = Temp.c
print(type(p).__name__, p.fget is not None, p.fset is not None, Temp.wo.fget, p.getter(None).fget is p.fget, p.setter(len).fset is len)

# A subclass overrides the property; a property of a base class works on the subclass.


class Hot(Temp):
    @property
    def ro(self):
        return "overridden"


h = Hot()
h.c = 100
print(h.c, h.ro)

# Descriptor objects.


class Typed:
    def __set_name__(self, owner, name):
        print("set_name", owner.__name__, name)
        self.slot = "_" + name

    def __get__(self, obj, objtype):
        if obj is None:
            return self
        return getattr(obj, self.slot, "unset")

    def __set__(self, obj, value):
        if not isinstance(value, int):
            raise TypeError("int needed")
        setattr(obj, self.slot, value)

    def __delete__(self, obj):
        print("delete", self.slot)


class Record:
    a = Typed()
    b = Typed()


r = Record()
print(r.a)
r.a = 5
print(r.a, r._a)
try:
    r.b = "x"
except TypeError as e:
    print("TypeError", e)
del r.a


class SubRecord(Record):
    pass


s = SubRecord()
s.b = 7
print(s.b, isinstance(Record.a, Typed))


class GetOnly:
    def __get__(self, obj, objtype):
        return ("computed", objtype.__name__)


class UsesGetOnly:
    g = GetOnly()


u = UsesGetOnly()
print(u.g)
u.g = "instance value"
print(u.g)

# Static and class methods as objects.
sm = staticmethod(len)
cm = classmethod(lambda cls: cls.__name__)
print(type(sm).__name__, type(cm).__name__, sm.__func__ is len)


class Holder:
    s = sm
    c = cm


print(Holder.s("abc"), Holder().s([1]), Holder.c(), Holder().c())
for call in (lambda: staticmethod(), lambda: classmethod(1, 2), lambda: staticmethod(f=len)):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)

# Adding a property or __setattr__ later: fine for a class without subclasses, refused otherwise.


class Lone:
    pass


Lone.p = property(lambda self: 42)
print(Lone().p)


class Parent:
    pass


class Child(Parent):
    pass


for name, value in (("p", property(lambda self: 1)), ("__setattr__", lambda self, n, v: None)):
    try:
        setattr(Parent, name, value)
    except AttributeError as e:
        print("AttributeError", e)
Parent.plain = 5
print(Child.plain, Child().plain)
