# Arguments outside a math function's domain raise ValueError "math domain error"; results beyond
# the float range raise OverflowError; non-numbers raise TypeError.
import math

domain = [
    (math.sqrt, (-1,)), (math.log, (0,)), (math.log, (-1,)), (math.log, (2, 0)), (math.log, (2, -1)),
    (math.log2, (0,)), (math.log10, (-5,)), (math.log1p, (-1,)), (math.log1p, (-2,)),
    (math.acos, (2,)), (math.asin, (-1.5,)), (math.acosh, (0.5,)), (math.atanh, (1,)), (math.atanh, (-2,)),
    (math.pow, (0, -1)), (math.pow, (-8, 0.5)), (math.fmod, (1, 0)), (math.fmod, (math.inf, 1)),
    (math.gamma, (0,)), (math.gamma, (-2,)), (math.lgamma, (-1,)), (math.sin, (math.inf,)),
    (math.cos, (-math.inf,)), (math.tan, (math.inf,)),
]
for f, args in domain:
    try:
        print(f(*args))
    except ValueError as e:
        print("ValueError", e)
try:
    math.log(2, 1)
except ZeroDivisionError:
    print("ZeroDivisionError")

overflow = [(math.exp, (1000,)), (math.expm1, (1000,)), (math.ldexp, (1.0, 1000)), (math.cosh, (1000,)),
            (math.sinh, (-1000,)), (math.pow, (10, 100)), (math.gamma, (200,))]
for f, args in overflow:
    try:
        print(f(*args))
    except OverflowError:
        print("OverflowError")

# NaN and infinity in, NaN and infinity out, without errors.
print(math.sqrt(math.nan), math.exp(math.nan), math.exp(math.inf), math.log(math.inf), math.atan(-math.inf), math.fabs(-math.inf))

for f, arg in ((math.sqrt, "x"), (math.exp, None), (math.floor, "1"), (math.ceil, [1.5])):
    try:
        f(arg)
    except TypeError as e:
        print("TypeError", e)
for call in (lambda: math.sqrt(), lambda: math.pow(1), lambda: math.isclose(1), lambda: math.isclose(1, 2, 3),
             lambda: math.isclose(1, 2, tol=1), lambda: math.isclose(1, 2, rel_tol=-1), lambda: math.isclose(1, 2, abs_tol=-0.5)):
    try:
        call()
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
for bad in (math.inf, -math.inf, math.nan):
    for f in (math.floor, math.ceil, math.trunc):
        try:
            f(bad)
        except (OverflowError, ValueError) as e:
            print(type(e).__name__)
