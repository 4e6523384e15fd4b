# Big integers of every size around the word, limb and split-multiplication boundaries, with runs
# of all-ones, all-zeros and top-bit-only words that stress carries, borrows and quotient estimates.
# Operands come from a fixed generator, so python3 computes the same cases for the expected output.
# stress: collect every 100 allocations
state = 20261213


def rand_bits(n):
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
    return state >> (64 - n) if n < 64 else state


def value(nbits):
    # 32-bit words, each random or one of the troublesome patterns
    v = 0
    for _ in range((nbits + 31) // 32):
        kind = rand_bits(3)
        w = [0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 1, 0xFFFF0000][kind] if kind < 6 else rand_bits(32)
        v = (v << 32) | w
    v &= (1 << nbits) - 1
    v |= 1 << (nbits - 1)
    return -v if rand_bits(1) else v


def digest(values):
    # one short line for many results; any wrong digit changes it
    h = 0
    for v in values:
        h = (h * 1000003 + v) % (2**89 - 1)
    return h


SIZES = [1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97, 127, 128, 129, 500, 511, 512, 513,
         1023, 1024, 1025, 2048, 4001]
checked = 0
for sa in SIZES:
    results = []
    for sb in SIZES:
        a = value(sa)
        b = value(sb)
        q, r = divmod(a, b)
        # floor division: q * b + r == a and r lies between 0 and b
        assert q * b + r == a, (a, b)
        assert (0 <= r < b) if b > 0 else (b < r <= 0), (a, b)
        assert a // b == q and a % b == r
        assert (a + b) - b == a and (a - b) + b == a
        assert (a * b) // b == a and (a * b) % b == 0
        results += [a + b, a - b, a * b, q, r, a & b, a | b, a ^ b]
        checked += 1
    print(sa, digest(results))
print(checked, "pairs")

# text in the bases with their own paths (powers of two by bits, others by division)
for n in [1, 31, 32, 33, 64, 65, 127, 128, 129, 1000, 3000]:
    v = value(n)
    s = str(v)
    assert int(s) == v and int(hex(v), 16) == v and int(oct(v), 8) == v and int(bin(v), 2) == v
    print(n, len(s), s[:20], s[-20:], hex(v)[-12:], oct(v)[-12:], bin(v)[-20:])
print("{:,} {:_x} {:,}".format(value(200), value(100), -(10**30)))
print(str(10**9), str(10**9 - 1), str(10**18), str(10**18 + 1), str(-(10**27)), str(2**64 - 1))
for k in [8, 9, 10, 17, 18, 19, 26, 27, 28, 36, 100]:
    print(k, 10**k, 10**k - 1, -(10**k + 1))
print(int("7" * 200, 36) % 10**9, int("1" * 1000, 2).bit_length(), int("9" * 999) + 1 == 10**999)

# divisions whose operands are one or two limbs apart in size, with small quotients
for k in [2, 3, 5, 9, 17, 33, 65]:
    b = value(32 * k)
    for extra in [0, 1, 31, 32, 33, 64]:
        a = b * (value(extra + 1) if extra else 1) + value(32 * k - 1)
        for sa, sb in [(1, 1), (-1, 1), (1, -1), (-1, -1)]:
            q, r = divmod(sa * a, sb * b)
            assert q * sb * b + r == sa * a
            print(k, extra, sa, sb, q, r % 1000000007)

# long decimal texts, split by powers of ten: runs of zero and nine digits across the split points,
# and separators over the whole length
def text_sum(s):
    return sum((i + 1) * ord(c) for i, c in enumerate(s)) % 1000000007


for k in [100, 287, 288, 289, 575, 576, 577, 1000, 1151, 1152, 1153, 2304, 2305, 4000]:
    for v in [10**k, 10**k - 1, 10**k + 1, 7 * 10**k // 3, -(10**k) - 10**(k // 2), 3**(k * 2)]:
        s = str(v)
        assert int(s) == v
        print(k, len(s), s[:15], s[-15:], text_sum(s))
for v in [2**5000 - 1, -(10**700) * 987654321 - 5, 1 << 14000]:
    s = "{:,}".format(v)
    print(len(s), s[:20], s[-20:], text_sum(s), text_sum(repr(v)), text_sum("%d" % v))

# long texts read back: chunks of digits in bases with chunks of different lengths, separators
for base in [2, 3, 7, 10, 16, 35, 36]:
    digits = "0123456789abcdefghijklmnopqrstuvwxyz"[:base]
    for n in [1, 8, 9, 10, 19, 20, 21, 500]:
        text = ("".join(reversed(digits)) * (n // base + 1))[:n]
        v = int(text, base)
        print(base, n, v % 1000000007, v.bit_length(), int("_".join(text), base) == v, int(text.upper(), base) == v)
print(int("_".join(["123456789"] * 50)) % 99991, int("-" + "9" * 1000) + 10**1000)
