# Frames start with every local that is not a parameter unbound, however many parameters and
# locals the function has, with or without a default filled in, even when the previous frame at the
# same place on the Python stack left values where the new frame's locals lie.


def make(n_params, n_locals, with_default):
    params = ["p%d" % i for i in range(n_params)]
    if with_default:
        params[-1] += "=100"
    src = "def f(%s):\n" % ", ".join(params)
    src += "    bound = []\n"
    for i in range(n_locals):
        n = "v%d" % i
        src += "    try:\n        %s\n        bound.append('%s')\n    except NameError:\n        pass\n" % (n, n)
    src += "    if not bound:\n        %s = 0\n" % " = ".join("v%d" % i for i in range(n_locals))
    src += "    return (%s, bound)\n" % " + ".join("p%d" % i for i in range(n_params))
    space = {}
    exec(src, space)
    return space["f"]


def scribble(a, b, c, d):
    # a frame larger than any above, every word of it holding a value
    w0 = w1 = w2 = w3 = w4 = w5 = w6 = w7 = w8 = w9 = w10 = w11 = w12 = w13 = w14 = w15 = a
    w16 = w17 = w18 = w19 = w20 = w21 = w22 = w23 = w24 = w25 = w26 = w27 = w28 = w29 = w30 = b
    return (w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15,
            w16, w17, w18, w19, w20, w21, w22, w23, w24, w25, w26, w27, w28, w29, w30, c, d)


results = []
for n_params in (1, 3, 4, 6, 7):
    for n_locals in (1, 2, 5, 6, 17, 18):
        for with_default in (False, True):
            f = make(n_params, n_locals, with_default)
            args = list(range(1, n_params + 1))
            short = args[:-1] if with_default else args
            scribble("x", "y", "z", "w")
            total, bound = f(*short)
            scribble("x", "y", "z", "w")
            total2, bound2 = f(*args)
            results.append((n_params, n_locals, with_default, total, bound, total2, bound2))
for r in results:
    if r[4] or r[6]:
        print("stale locals", r)
print(len(results))
print(sorted(set((r[0], r[2], r[3], r[5]) for r in results)))
