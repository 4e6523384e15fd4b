# Closures and calls with keyword, default and star arguments.
def make(scale):
    def f(a, b=2, *, c=3):
        return a * scale + b - c
    return f


f = make(5)
acc = 0
for i in range(600000):
    acc = (acc + f(i, c=i & 7) + f(*(i, 1))) % 100003
print(acc)
