# Generators, generator expressions and yield from.
def numbers(n):
    for i in range(n):
        yield i


def evens(n):
    yield from (i for i in numbers(n) if i % 2 == 0)


s = 0
for v in evens(2000000):
    s = (s + v) % 1000003
print(s)
