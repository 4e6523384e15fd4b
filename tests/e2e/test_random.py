"""The random module on the board: seeded sequences against a model of the generator written here,
the ranges of every draw, and the errors for bad arguments."""
import struct

import drive
import runner
from drive import Drive, program_output

M32 = 0xFFFFFFFF


class Model:
    """The 32-bit yasmarang generator, step by step, as the board's random module draws from it."""

    def __init__(self, seed):
        self.pad, self.n, self.d, self.dat = seed & M32, 69, 233, 0

    def step(self):
        self.pad = (self.pad + self.dat + self.d * self.n) & M32
        self.pad = ((self.pad << 3) | (self.pad >> 29)) & M32
        self.n = self.pad | 2
        self.d ^= ((self.pad >> 1) | (self.pad << 31)) & M32
        self.dat = (self.dat ^ self.pad ^ (self.d >> 8) ^ 1) & 0xFF
        return (self.pad ^ (self.d << 5) ^ (self.pad >> 18) ^ (self.dat << 1)) & M32

    def below(self, n):
        mask = 1
        while (n & mask) < n:
            mask = mask * 2 + 1
        while True:
            r = self.step() & mask
            if r < n:
                return r

    def random(self):
        # 23 random mantissa bits under the exponent of 1.0, minus 1: exact in single precision.
        return struct.unpack('<f', struct.pack('<I', 0x3F800000 | (self.step() & 0x7FFFFF)))[0] - 1.0


def expected_sequence(seed):
    m = Model(seed)
    out = [m.step() & 0xFF, m.step() & M32, m.below(10), 5 + m.below(7), 10 + -3 * m.below(4),
           -5 + m.below(11), (m.step() - 2**31) & M32]
    out.append('abcdef'[m.below(6)])
    # random() * 2**23 is the integer whose 23 bits the draw took, but a float word keeps 30 bits
    # of the value, so the program's product may be off by a few units.
    out.append(int(m.random() * 2**23))
    return out


PROGRAM = '''import random
def run(seed):
    random.seed(seed)
    print(random.getrandbits(8), random.getrandbits(32), random.randrange(10), random.randrange(5, 12),
          random.randrange(10, 0, -3), random.randint(-5, 5), random.randint(-2**31, 2**31 - 1) & 0xFFFFFFFF,
          random.choice("abcdef"), int(random.random() * 8388608))
run(1)
run(1)
run(0x1234567890)
'''

ERRORS = [
    ('random.getrandbits(33)', 'ValueError: '),
    ('random.getrandbits(-1)', 'ValueError: '),
    ('random.randrange(5, 5)', 'ValueError: stop not reachable from start'),
    ('random.randrange(0, 10, 0)', 'ValueError: randrange step cannot be zero'),
    ('random.randrange(10, 0, 1)', 'ValueError: invalid step'),
    ('random.randint(4, 3)', 'ValueError: '),
    ('random.choice([])', 'IndexError: empty sequence'),
    ('random.choice("")', 'IndexError: empty sequence'),
    ('random.randrange(2**40)', 'OverflowError: '),
    ('random.randint("a", 3)', 'TypeError: '),
]

RANGES = '''import random
ok = True
for i in range(2000):
    f = random.random()
    u = random.uniform(5, 2)
    r = random.randrange(10, 0, -3)
    ok = ok and 0.0 <= f < 1.0 and 2.0 <= u <= 5.0 and r in (10, 7, 4, 1) and random.randint(3, 3) == 3
    ok = ok and random.getrandbits(0) == 0 and 0 <= random.getrandbits(32) < 2**32
print("ranges", ok)
print("unseeded", random.getrandbits(32))
'''


def run_code(source):
    with Drive({'/code.py': source}) as d:
        return program_output(d.run_program())


def test_a_seed_fixes_the_sequence_as_the_generator_defines_it():
    out = [line.split(' ') for line in run_code(PROGRAM).split('\r\n')[1:4]]
    want = [[str(v) for v in expected_sequence(s)] for s in (1, 1, 0x1234567890)]
    # The seed keeps only its low 32 bits.
    assert want[2] == [str(v) for v in expected_sequence(0x34567890)]
    assert out[0] == out[1], out
    for got, exp in zip(out, want):
        assert got[:-1] == exp[:-1], (got, exp)
        assert abs(int(got[-1]) - int(exp[-1])) <= 4, (got, exp)


def test_bad_arguments_raise_clear_errors():
    source = 'import random\n' + ''.join(
        f'try:\n    {call}\nexcept Exception as e:\n    print(type(e).__name__ + ": " + str(e))\n'
        for call, _ in ERRORS)
    lines = run_code(source).split('\r\n')[1:1 + len(ERRORS)]
    for (call, want), got in zip(ERRORS, lines):
        if want.endswith(': '):
            assert got.startswith(want), (call, got)
        else:
            assert got == want, (call, got)


def test_draws_stay_in_range_and_unseeded_runs_differ():
    first = run_code(RANGES)
    second = run_code(RANGES)
    assert 'ranges True' in first and 'ranges True' in second, (first, second)
    # Seeded from the hardware random source on each power-up: two boots draw differently.
    pick = lambda text: text[text.index('unseeded'):].split('\r\n')[0]
    assert pick(first) != pick(second), (first, second)


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
