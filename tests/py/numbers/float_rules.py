# Floats: Python's floor and modulo rules, printing, hashing against integers and the errors. The
# expected output is what python3 prints; the values are chosen so that single precision gives the
# same text.
for a, b in [(7.0, 2.0), (7.0, -2.0), (-7.0, 2.0), (-7.0, -2.0), (5.5, 2.0), (-5.5, 2.0), (0.5, -0.25)]:
    print(a, b, a // b, a % b, divmod(a, b))
print(-0.0 % 5.0, 0.0 % -5.0, -0.0, float("nan"), float("inf"), -float("inf"))
print(1e16, 1e15, 0.1, 1.0, 100.0, 1.5e-05, 0.0001, 2.5, 1e22, 1e-07)
print(float("  -1.5e3 "), float("1_000.25"), float(7), int(-3.99), int(2.5))
print(hash(2.0) == hash(2), hash(-4.0) == hash(-4), hash(2.0**40) == hash(2**40))
print(2 ** 0.5 > 1.414, (-8.0) ** 2, 0.5 ** 2, 4.0 ** 0.5)
print(1.5 == 1.5, float("nan") == float("nan"), 1 < 1.5, 2**40 == 2.0**40)
for code in ["1.0 / 0.0", "1.0 // 0.0", "1.0 % 0.0", "0.0 ** -1", "int(float('nan'))", "int(float('inf'))",
             "float('1.5x')"]:
    try:
        eval(code)
    except ZeroDivisionError:
        print(code, "ZeroDivisionError")
    except OverflowError:
        print(code, "OverflowError")
    except ValueError:
        print(code, "ValueError")

# Integers against floats: compared as stored floats, so a value equals itself converted, and an
# integer too large for a float still lies between the infinities.
big = 10**20
inf = float("inf")
print(big == big + 0.0, big + 0.0 == big, big < big + 0.0, big * 1.0 >= big, 2**40 == 2.0**40, -2**70 == -2.0**70)
print(10**40 < inf, inf > 10**40, -10**40 > -inf, -inf < -10**40, 10**40 == inf, inf == 10**40, 10**40 > 3.0e38)
print(10**400 < inf, -inf < -10**400, 10**400 != inf, float("nan") == 10**40, float("nan") < 10**40)
