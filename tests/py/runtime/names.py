# Name lookup: locals, globals, builtins, class bodies; global/nonlocal declarations; deletion.

x = "global x"


def reads_global():
    return x


def shadows():
    x = "local x"
    return x


def declares_global():
    global x, created_later
    x = "changed by function"
    created_later = "created"


print(reads_global(), shadows())
declares_global()
print(x, created_later)


def unbound_local():
    try:
        print(y)
    except NameError as e:
        print("NameError:", e)
    y = 1


unbound_local()
try:
    undefined_global_name
except NameError as e:
    print("NameError:", e)

len = lambda obj: "shadowed builtin"
print(len([1, 2]))
del len
print(len([1, 2]))

z = 5
del z
try:
    z
except NameError as e:
    print("NameError after del:", e)
try:
    del z
except (KeyError, NameError) as e:
    print("deleting a missing global:", type(e).__name__)


def local_del():
    w = 1
    del w
    try:
        del w
    except NameError as e:
        print("NameError:", e)


local_del()


class Body:
    a = 1
    b = a + 1            # class body sees its own names
    c = reads_global()   # and the module's
    try:
        undefined_in_class
    except NameError:
        failed = True


print(Body.a, Body.b, Body.c, Body.failed)


def class_in_function():
    v = "closure value"

    class Inner:
        w = v
    return Inner.w


print(class_in_function())
print(__name__)
g = globals()
print(g["x"], "reads_global" in g)


