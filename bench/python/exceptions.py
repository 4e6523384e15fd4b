# Raising and catching in a loop, with finally blocks.
def check(i):
    if i % 3 == 0:
        raise ValueError(i)
    return i


caught = 0
total = 0
for i in range(500000):
    try:
        try:
            total = (total + check(i)) % 1000003
        finally:
            total += 1
    except ValueError:
        caught += 1
print(caught, total)
