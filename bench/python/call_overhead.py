# Function calls: the cost of entering and leaving a Python function, with as little work inside as
# possible (plain functions, defaults, methods, closures and a call that raises into its caller).
def nothing():
    return None


def one(a):
    return a


def two(a, b=1):
    return b


class Box:
    def get(self, a):
        return a


def make_adder(k):
    def add(a):
        return a + k
    return add


def fails(a):
    raise ValueError(a)


N = 200000
box = Box()
add = make_adder(1)
total = 0
for i in range(N):
    nothing()
    total += one(i)
    total += two(i)
    total += box.get(i)
    total += add(i)
caught = 0
for i in range(N // 10):
    try:
        fails(i)
    except ValueError:
        caught += 1
print(total, caught)
