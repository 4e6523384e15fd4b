# The math module's float functions in single precision, and its constants.
import math

print(math.pi, math.e, math.tau, math.inf, -math.inf, math.nan, math.tau == 2 * math.pi)
table = [
    ("sqrt", math.sqrt, (16, 2, 0, -0.0, math.inf)),
    ("exp", math.exp, (0, 1, -1, 10, -math.inf)),
    ("expm1", math.expm1, (0, 1e-5, 1)),
    ("log", math.log, (1, math.e, 10, 1e30)),
    ("log2", math.log2, (1, 1024, 0.5)),
    ("log10", math.log10, (1, 1000, 0.001)),
    ("log1p", math.log1p, (0, 1e-5, 1)),
    ("sin", math.sin, (0, math.pi / 2, -math.pi / 6)),
    ("cos", math.cos, (0, math.pi, math.pi / 3)),
    ("tan", math.tan, (0, math.pi / 4)),
    ("asin", math.asin, (0, 1, -0.5)),
    ("acos", math.acos, (1, 0, -1)),
    ("atan", math.atan, (0, 1, math.inf)),
    ("sinh", math.sinh, (0, 1)),
    ("cosh", math.cosh, (0, 1)),
    ("tanh", math.tanh, (0, 1, math.inf)),
    ("asinh", math.asinh, (0, 1)),
    ("acosh", math.acosh, (1, 2)),
    ("atanh", math.atanh, (0, 0.5)),
    ("erf", math.erf, (0, 1, -1)),
    ("erfc", math.erfc, (0, 1)),
    ("gamma", math.gamma, (1, 5, 0.5, -1.5)),
    ("lgamma", math.lgamma, (1, 10, 0.5)),
    ("fabs", math.fabs, (-2, 3.5, -0.0)),
    ("degrees", math.degrees, (0, 1)),
    ("radians", math.radians, (0, 90)),
]
for name, f, args in table:
    print(name, [f(a) for a in args])
print(math.log(8, 2), math.log(100, 10), math.log(2, 0.5))
print(math.pow(2, 10), math.pow(-8, 3), math.pow(2, -1), math.pow(0, 0), math.pow(math.inf, 0), math.pow(1, math.nan))
print(math.atan2(1, 1), math.atan2(-0.0, -1), math.atan2(0, -1), math.copysign(3, -0.0), math.copysign(-2, 1))
print(math.fmod(7, 3), math.fmod(-7, 3), math.fmod(7, -3), math.fmod(5.5, 2))
print(math.hypot(3, 4), math.hypot(), math.hypot(1, 2, 2), math.hypot(-5), math.hypot(math.inf, math.nan), math.hypot(math.nan, 1))

# Rounding to integers: ceil, floor and trunc give int; integers come back unchanged.
for x in (1.2, -1.2, 1.8, -1.8, 2.0, 5, -5, 2 ** 40, True, 1e10):
    print(x, math.ceil(x), math.floor(x), math.trunc(x), type(math.floor(x)).__name__)

# frexp, ldexp and modf.
for x in (8.0, 0.0, -3.0, 1.0, 0.1, 1e30):
    m, e = math.frexp(x)
    print(x, (m, e), math.ldexp(m, e) == x)
print(math.ldexp(0.5, 4), math.ldexp(1, -2), math.ldexp(3, 0))
print(math.modf(3.5), math.modf(-3.5), math.modf(2.0), math.modf(math.inf))

# isclose: relative and absolute tolerances, infinities.
cases = [
    (1.0, 1.0), (1.0, 1.1), (100, 100.00001), (1e-10, 0.0), (math.inf, math.inf), (math.inf, -math.inf),
    (math.inf, 1e30), (math.nan, math.nan),
]
print([math.isclose(a, b) for a, b in cases])
print(math.isclose(1.0, 1.1, rel_tol=0.2), math.isclose(0.0, 1e-9, abs_tol=1e-6), math.isclose(5, 6, abs_tol=1), math.isclose(a=1, b=1))
print([math.isfinite(v) for v in (1.0, math.inf, -math.inf, math.nan, 5)])
print([math.isinf(v) for v in (1.0, math.inf, -math.inf, math.nan)], [math.isnan(v) for v in (1.0, math.inf, math.nan, 0)])
