# Exceptions raised and caught in loops: custom classes, try/except/else/finally, re-raising.
class ParseError(Exception):
    def __init__(self, pos, msg):
        super().__init__(msg)
        self.pos = pos

def parse_int(s, pos):
    if not s or not s.isdigit():
        raise ParseError(pos, "bad number %r" % s)
    return int(s)

def process(items):
    good = 0
    bad = 0
    cleanup = 0
    for i, s in enumerate(items):
        try:
            v = parse_int(s, i)
        except ParseError as e:
            bad += e.pos % 7
        else:
            good += v
        finally:
            cleanup += 1
    return good, bad, cleanup

items = []
for i in range(480000):
    items.append(str(i) if i % 3 else "x%d" % i)
# The same items twice over: the second pass must count exactly what the first did.
first = process(items)
print(first, process(items) == first)
d = {}
misses = 0
for i in range(800000):
    try:
        d[i % 500] += 1
    except KeyError:
        misses += 1
        d[i % 500] = 1
print(misses, d[499])
def deep(n):
    if n == 0:
        raise ValueError("bottom")
    try:
        deep(n - 1)
    except ValueError:
        raise
count = 0
for i in range(24000):
    try:
        deep(10)
    except ValueError as e:
        count += len(str(e))
print(count)
