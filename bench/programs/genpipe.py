# Generator pipelines: producing, filtering, mapping, windowing and reducing lazily.
def numbers(n):
    x = 1
    for _ in range(n):
        x = (x * 69069 + 1) & 0xFFFFFFFF
        yield x

def keep(pred, it):
    for v in it:
        if pred(v):
            yield v

def scale(it, k):
    for v in it:
        yield v % k

def windows(it, size):
    buf = []
    for v in it:
        buf.append(v)
        if len(buf) == size:
            yield tuple(buf)
            buf.pop(0)

def pipeline(n):
    src = numbers(n)
    evens = keep(lambda v: v % 2 == 0, src)
    small = scale(evens, 1000)
    total = 0
    count = 0
    for w in windows(small, 4):
        total += max(w) - min(w)
        count += 1
    return count, total

print(pipeline(1800000))
sq = sum(x * x for x in range(1200000) if x % 3)
print(sq)
print(list(zip(range(5), (c for c in "pipeline"))))
