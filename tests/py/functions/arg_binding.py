# Binding call arguments to parameters of every kind, and the errors for calls that don't fit.


def pos(a, b):
    return a, b


def defaults(a, b=2, c=3):
    return a, b, c


def star(a, *rest):
    return a, rest


def kwonly(a, *, k):
    return a, k


def kwonly_default(a, *, k=10, j):
    return a, k, j


def dbl_star(a, **kw):
    return a, sorted(kw.items())  # a dict's order is its own: compare the items


def everything(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, kw


def no_params():
    return "none"


def call(label, f, *args, **kwargs):
    try:
        print(label, "->", f(*args, **kwargs))
    except TypeError as e:
        print(label, "-> TypeError:", e)


call("pos(1, 2)", pos, 1, 2)
call("pos(b=2, a=1)", pos, b=2, a=1)
call("pos(1)", pos, 1)
call("pos(1, 2, 3)", pos, 1, 2, 3)
call("pos(1, a=2)", pos, 1, a=2)
call("pos(b=1)", pos, b=1)
call("pos(1, c=3)", pos, 1, c=3)
call("defaults(1)", defaults, 1)
call("defaults(1, 5)", defaults, 1, 5)
call("defaults(1, c=9)", defaults, 1, c=9)
call("defaults()", defaults)
call("defaults(1, 2, 3, 4)", defaults, 1, 2, 3, 4)
call("defaults(b=1)", defaults, b=1)
call("star(1)", star, 1)
call("star(1, 2, 3)", star, 1, 2, 3)
call("star()", star)
call("kwonly(1, k=2)", kwonly, 1, k=2)
call("kwonly(1)", kwonly, 1)
call("kwonly(1, j=2)", kwonly, 1, j=2)
call("kwonly(1, 2)", kwonly, 1, 2)
call("kwonly_default(1, j=5)", kwonly_default, 1, j=5)
call("kwonly_default(1)", kwonly_default, 1)
call("kwonly_default(1, k=0, j=1)", kwonly_default, 1, k=0, j=1)
call("dbl_star(1)", dbl_star, 1)
call("dbl_star(1, x=2, y=3)", dbl_star, 1, x=2, y=3)
call("dbl_star(a=1, x=2)", dbl_star, a=1, x=2)
call("dbl_star(1, a=2)", dbl_star, 1, a=2)
call("everything(1, c=3)", everything, 1, c=3)
call("everything(1, 2, 3, 4, c=5, e=6)", everything, 1, 2, 3, 4, c=5, e=6)
call("everything(c=3)", everything, c=3)
call("everything(1)", everything, 1)
call("no_params()", no_params)
call("no_params(1)", no_params, 1)
call("no_params(x=1)", no_params, x=1)

# Defaults are evaluated once, when the function is made.
counter = 0


def make_default():
    global counter
    counter += 1
    return counter


def uses_default(x=make_default()):
    return x


print(uses_default(), uses_default(), counter)


# Closed-over variables are passed in front of the parameters.
def outer(prefix):
    def inner(a, b=2, *, k=3):
        return prefix, a, b, k
    return inner


f = outer("p")
call("closure f(1)", f, 1)
call("closure f(1, k=5)", f, 1, k=5)
call("closure f()", f)
call("closure f(1, 2, 3)", f, 1, 2, 3)

# Lambdas bind like functions.
lam = lambda x, y=1, *z, **w: (x, y, z, w)
call("lambda(0)", lam, 0)
call("lambda(0, 1, 2, q=3)", lam, 0, 1, 2, q=3)
