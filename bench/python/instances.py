# Instances of user classes: construction with a three-argument __init__, a subclass __init__ that
# calls super().__init__, attribute loads and stores in methods, and a Python __lt__ used by sorted.
import sys

N = int(sys.argv[1]) if len(sys.argv) > 1 else 200000


class Point:
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z

    def shift(self, d):
        self.x = self.x + d
        self.z = self.z - self.y
        return self.x

    def __lt__(self, other):
        return self.x < other.x


class Tagged(Point):
    def __init__(self, x, y, z, tag):
        super().__init__(x, y, z)
        self.tag = tag


acc = 0
for i in range(N):
    p = Point(i, 2, 3)
    acc += p.z
acc &= 0xFFFFF
for i in range(N):
    t = Tagged(i, 1, 2, "t")
    acc += t.y
p = Point(0, 1, 2)
for i in range(N):
    acc = (acc + p.shift(i & 7)) & 0xFFFFF
pts = [Point((i * 7919) % 1009, i, 0) for i in range(N // 10)]
for r in range(4):
    s = sorted(pts)
    acc += s[0].y + s[-1].x
print(acc & 0xFFFFFFF, p.x, p.z)
