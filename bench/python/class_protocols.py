# User classes: construction through a super() chain, operator methods, properties, special-method
# containers and isinstance checks.
class Shape:
    def __init__(self, name):
        self.name = name


class Vec(Shape):
    def __init__(self, x, y):
        super().__init__("vec")
        self.x = x
        self.y = y

    def __add__(self, other):
        return Vec(self.x + other.x, self.y + other.y)

    def __eq__(self, other):
        return self.x == other.x and self.y == other.y

    @property
    def norm1(self):
        return abs(self.x) + abs(self.y)


class Grid:
    def __init__(self, n):
        self.cells = [0] * n

    def __getitem__(self, i):
        return self.cells[i]

    def __setitem__(self, i, v):
        self.cells[i] = v

    def __len__(self):
        return len(self.cells)


total = Vec(0, 0)
g = Grid(64)
hits = 0
for i in range(200000):
    v = Vec(i % 7, -(i % 5))
    total = total + v
    g[i % len(g)] = g[(i + 1) % 64] + v.norm1
    if isinstance(v, Shape) and v == Vec(3, 0):
        hits += 1
print(total.x, total.y, sum(g.cells) % 100003, hits)
