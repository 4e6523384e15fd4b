# Method calls without bound-method objects, instance attribute loads and stores.
class Counter:
    def __init__(self):
        self.count = 0
        self.step = 3

    def bump(self, n):
        self.count = (self.count + n * self.step) % 65521
        return self.count


c = Counter()
acc = 0
for i in range(1200000):
    acc ^= c.bump(i)
print(acc, c.count)
