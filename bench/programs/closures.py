# Closures and higher-order functions: counters, composed functions, partial application, map/filter.
def make_counter():
    n = 0
    def inc(k=1):
        nonlocal n
        n += k
        return n
    return inc

def compose(*fs):
    def composed(x):
        for f in reversed(fs):
            x = f(x)
        return x
    return composed

def adder(k):
    return lambda x: x + k

def memo(f):
    cache = {}
    def wrapped(n):
        if n not in cache:
            cache[n] = f(n)
        return cache[n]
    return wrapped

counters = [make_counter() for _ in range(10)]
for i in range(1800000):
    counters[i % 10](i % 3)
print([c(0) for c in counters])
f = compose(adder(3), lambda x: x * 2, adder(-1))
print(sum(f(i) for i in range(1800000)))
@memo
def collatz(n):
    if n == 1:
        return 0
    return 1 + collatz(n // 2 if n % 2 == 0 else 3 * n + 1)
best = max(range(1, 180000), key=collatz)
print(best, collatz(best))
print(list(map(lambda p: p[0] * p[1], filter(lambda p: p[0] % 7 == 0, zip(range(100), range(100, 0, -1)))))[:5])
