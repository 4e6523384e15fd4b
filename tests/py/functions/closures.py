# Closures: cells for captured locals and parameters, nonlocal, late binding, closures made in loops.


def counter(start):
    count = start

    def increment(step=1):
        nonlocal count
        count += step
        return count
    return increment


c = counter(10)
print(c(), c(), c(5))
c2 = counter(0)
print(c2(), c())


def capture_parameter(x):
    return lambda: x


print(capture_parameter("param")())


def late_binding():
    fs = [lambda: i for i in range(3)]
    return [f() for f in fs]


def early_binding():
    fs = [lambda i=i: i for i in range(3)]
    return [f() for f in fs]


print(late_binding(), early_binding())


def three_levels(a):
    def middle(b):
        def inner(c):
            return a, b, c
        return inner
    return middle


print(three_levels(1)(2)(3))


def shared_cell():
    value = "before"

    def get():
        return value

    def set(v):
        nonlocal value
        value = v
    return get, set


get, set_ = shared_cell()
set_("after")
print(get())


def unbound_free_variable():
    def read():
        return late

    try:
        read()
    except NameError as e:
        print("NameError:", e)
    late = "now bound"
    print(read())


unbound_free_variable()


def delete_cell():
    x = 1

    def read():
        return x
    del x
    try:
        read()
    except NameError as e:
        print("deleted cell:", e)


delete_cell()


def make_adders():
    adders = [None, None, None]
    for n in range(3):
        def add(x, n=n):
            return x + n
        adders[n] = add
    return adders


print([f(10) for f in make_adders()])


class Holder:
    def __init__(self, v):
        self.v = v

    def getter(self):
        def get():
            return self.v
        return get


h = Holder(42)
g = h.getter()
h.v = 43
print(g())

# A generator closing over a variable of its enclosing function.


def gen_closure(limit):
    def gen():
        for i in range(limit):
            yield i
    return gen


print([x for x in gen_closure(4)()])
print(counter(1).__name__)


# A closure over several cells called with several arguments assembles its argument array on the
# heap rather than the stack; keyword arguments travel too.
def many(a, b, c):
    def inner(x, y, z, *, k=0):
        return a + b + c + x + y + z + k
    return inner


print(many(1, 2, 3)(4, 5, 6), many(1, 2, 3)(4, 5, 6, k=100), many(0, 0, 0)(*range(3)))
