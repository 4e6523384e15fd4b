#!/usr/bin/env python3
"""Writes float_vectors.inc: float text expectations computed independently with python3.

Run from this directory:  python3 gen_float_vectors.py > float_vectors.inc   (deterministic output)

How each expectation is made, without the code under test:
- Shortest digits: exact rational search with fractions.Fraction. A float object keeps the top 30
  bits of a float, so the text must read back (round to nearest, ties to even) to one of the four
  floats sharing those bits; for k = 1, 2, ... the k-digit decimals on either side of the value are
  tried, the first length that has one inside wins, the nearer one (the even one on a tie).
- 'e', 'f', 'g' with a precision: when the shortest digits are no longer than asked, the result is
  the shortest decimal padded with zeros, which is what CPython prints for the double nearest to
  that decimal (kept to at most 15 significant digits, where doubles hold it exactly); otherwise it
  is CPython's own correctly rounded formatting of the float's exact value (as a double).
- repr: CPython's repr of the double nearest the shortest decimal, without a trailing ".0" (the
  float type's print adds that itself).
- Parsing: the exact rational value of the text rounded to binary32 by hand.
"""
import math
import random
import struct
from fractions import Fraction

random.seed(7)
TWO = Fraction(2)


def parts(b):
    e = b >> 23
    f = b & 0x7FFFFF
    return (f, -149) if e == 0 else (f | 0x800000, e - 150)


def val(b):
    s, e = parts(b)
    return s * TWO ** e


def mid(b):
    return (val(b) + val(b + 1)) / 2


def f32_round(fr):
    """bits of the binary32 nearest to fr >= 0 (ties to even)."""
    if fr == 0:
        return 0
    lo, hi = 0, 0x7F800000
    # binary search for the largest b with val(b) <= fr
    while lo < hi:
        m = (lo + hi + 1) // 2
        if val(m) <= fr:
            lo = m
        else:
            hi = m - 1
    b = lo
    if b >= 0x7F800000:
        return 0x7F800000
    md = mid(b)
    if fr > md or (fr == md and b & 1):
        b += 1
    return b


def floor_log10(x):
    e = math.floor(math.log10(float(x))) if float(x) > 0 else -46
    while Fraction(10) ** e > x:
        e -= 1
    while Fraction(10) ** (e + 1) <= x:
        e += 1
    return e


def shortest(bits):
    """(m, exp10) with m * 10^exp10 the shortest decimal reading back to bits' top 30 bits."""
    a = bits & 0x7FFFFFFF
    g0 = a & ~3
    if g0 == 0:
        return 0, 0
    x = val(a)
    lo = mid(g0 - 1)
    hi = mid(g0 + 3)
    e = floor_log10(x)
    for k in range(1, 10):
        unit = Fraction(10) ** (e - k + 1)
        n = x // unit
        cands = [m for m in (n, n + 1) if lo <= m * unit < hi]
        if cands:
            def key(m):
                return (abs(m * unit - x), m % 2)
            m = min(cands, key=key)
            exp10 = e - k + 1
            while m and m % 10 == 0:
                m //= 10
                exp10 += 1
            return m, exp10
    raise AssertionError('no shortest text for %08x' % bits)


def f32(bits):
    return struct.unpack('<f', struct.pack('<I', bits))[0]


def expected(bits, fmt, prec):
    neg = bits >> 31
    m, exp10 = shortest(bits)
    k = len(str(m)) if m else 0
    x = f32(bits)
    if (bits & 0x7FFFFFFF & ~3) == 0:
        x = -0.0 if neg else 0.0  # the top 30 bits say zero
    low = fmt.lower()
    if fmt.lower() == 'r':
        if m == 0:
            r = '-0.0' if neg else '0.0'
        else:
            r = repr(float(('-' if neg else '') + '%de%d' % (m, exp10)))
        return r[:-2] if r.endswith('.0') else r
    if low == 'e':
        suff = k <= prec + 1
        digits = prec + 1
    elif low == 'f':
        suff = m == 0 or exp10 >= -prec
        digits = (exp10 + k) + prec if m else 0
    else:
        p = prec or 1
        suff = k <= p
        digits = p
    if suff:
        if digits > 15:
            return None
        src = float(('-' if neg else '') + '%de%d' % (m, exp10)) if m else x
    else:
        src = x
    return ('%.*' + fmt) % (prec, src)


SPECIAL = [1.0, 0.1, 0.2, 0.3, 1 / 3, 2 / 3, 0.5, 2.5, 0.125, 0.35, 0.45, 1e15, 1e16, 1e17, 123456789.0,
           9.9999999, 99999.99, 1e-4, 1e-5, 1.5e-5, 3.14159265, 2.718281828, 100.0, 1024.0, 65504.0,
           16777216.0, 16777217.0, 3.4028235e38, 1.17549435e-38, 1e-38, 1e-40, 1e-44, 5.6e-45, 1.4e-45,
           0.0, 1e10, 12345.678, 0.001, 7.0, 1e-3, 299792458.0, 6.02214076e23, 6.62607015e-34, 0.0625,
           0.95, 0.995, 9.5, 0.05, 1.005, 2 ** -20, 2 ** 100, 123.456]
BITS = []
for v in SPECIAL:
    b = struct.unpack('<I', struct.pack('<f', v))[0]
    BITS += [b, b | 0x80000000]
for _ in range(160):
    BITS.append(random.getrandbits(32) & 0xFF7FFFFF)  # finite
for _ in range(60):
    # values of moderate size, where fixed notation is exercised
    e = random.randint(-10, 20)
    BITS.append(struct.unpack('<I', struct.pack('<f', random.random() * 10.0 ** e))[0])
BITS += [0x00000001, 0x00000003, 0x00000004, 0x00000007, 0x007FFFFF, 0x00800000, 0x7F7FFFFF, 0x7F7FFFFC,
         0x3F800001, 0x3F800003, 0x3F7FFFFF, 0x3DCCCCCC, 0x3DCCCCCF, 0x80000000]

FORMATS = [('r', 99)] + [('e', p) for p in (0, 1, 2, 3, 5, 6, 8, 10)] + \
    [('f', p) for p in (0, 1, 2, 3, 6, 10)] + [('g', p) for p in (0, 1, 2, 3, 6, 8, 12)] + \
    [('E', 4), ('F', 3), ('G', 7)]

out = ['// Generated by gen_float_vectors.py with python3; do not edit.', '// clang-format off',
       'static const FormatVector kFormatVectors[] = {']
for b in BITS:
    for fmt, p in FORMATS:
        t = expected(b, fmt, p)
        if t is None or len(t) > 32:
            continue
        out.append('    {0x%08Xu, \'%s\', %d, "%s"},' % (b, 'g' if fmt == 'r' else fmt, p, t))
out.append('};')

# Texts whose nearest float is hard to find: halfway points between floats, a hair either side,
# long mantissas, the ends of the range.
texts = []


def dec(fr, digits):
    """fr as a decimal text with `digits` significant digits (truncated), plus whether exact."""
    e = floor_log10(fr)
    unit = Fraction(10) ** (e - digits + 1)
    n = fr // unit
    return '%de%d' % (n, e - digits + 1), n * unit == fr


for b in [0x3F800000, 0x3F800001, 0x4B7FFFFF, 0x4B800000, 0x00000001, 0x00000002, 0x007FFFFF, 0x00800000,
          0x7F7FFFFF, 0x7F7FFFFE, 0x3DCCCCCC, 0x1A2B3C4D, 0x6C000000] + [random.getrandbits(31) % 0x7F7FFFFF
                                                                        for _ in range(40)]:
    md = mid(b)
    exact, is_exact = dec(md, 130)
    assert is_exact, hex(b)
    texts.append(exact)                      # exactly halfway: ties to even
    texts.append(exact[:exact.index('e')] + '0000001' + 'e%d' % (int(exact[exact.index('e') + 1:]) - 7))
    below, _ = dec(md - (md - val(b)) / 10 ** 20, 40)
    texts.append(below)
    texts.append(dec(val(b), 9)[0])
for t in ['0', '0.0', '1', '1.', '.5', '0.1', '1e39', '3.4028235e38', '3.40282357e38', '3.4028235677973366e38',
          '3.4028235677973367e38', '1e-46', '7.006492321624085e-46', '7.0064923216240854e-46',
          '1.4e-45', '2.1019476964872256e-45', '1.1754942e-38', '16777217', '16777216.000000001',
          '33554435', '0.000000000000000000000000000000000000011754943508222875', '9' * 60,
          '0.' + '0' * 50 + '1' * 60, '1' * 20 + 'e-10', '4.9406564584124654e-324', '1e400', '-0',
          '1_000.5', '123_456e-3', '1e1_0', '0.000_1']:
    texts.append(t)

out.append('static const ParseVector kParseVectors[] = {')
for t in texts:
    s = t.replace('_', '')
    neg = s.startswith('-')
    fr = Fraction(s.lstrip('-'))
    bits = f32_round(fr) | (0x80000000 if neg else 0)
    out.append('    {"%s", 0x%08Xu},' % (t, bits))
out.append('};')
print('\n'.join(out))
