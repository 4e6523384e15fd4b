# Instance members added, deleted and added again in many orders: every member stays reachable by
# loads, deletes and hasattr, whatever the order of the stores and the size of the table.
NAMES = ["alpha", "b", "cc", "delta", "e", "ff", "gamma", "h", "ii", "jay", "k", "lm"]


class Bag:
    def __init__(self, n, start):
        # the first n names from position `start` on
        for i in range(n):
            name = NAMES[(start + i) % len(NAMES)]
            setattr(self, name, len(name) * 10 + start)

    def present(self):
        return [name for name in NAMES if hasattr(self, name)]


def state(bag):
    return [(name, getattr(bag, name)) for name in bag.present()]


for n in range(1, 10):
    for start in range(0, 12, 5):
        bag = Bag(n, start)
        out = [state(bag)]
        names = bag.present()
        for name in names[::2]:
            delattr(bag, name)
        out.append(bag.present())
        for name in names[::2]:
            setattr(bag, name, -1)
        for name in names[1::2]:
            delattr(bag, name)
        out.append(state(bag))
        for name in reversed(names):
            setattr(bag, name, 0)
        out.append(sorted(bag.__dict__.items()))
        print(n, start, out)


# The same through attribute stores in methods, where the members of each new instance are added in
# the order its class's instances had them.
class Point:
    def __init__(self, x, y, z):
        self.x = x
        self.y = y
        self.z = z

    def move(self):
        del self.y
        self.w = self.x + self.z
        self.y = -self.w


class Point4(Point):
    def __init__(self, x, y, z, t):
        self.t = t
        super().__init__(x, y, z)


for i in range(3):
    p = Point(i, i + 1, i + 2)
    q = Point4(i, 1, 2, 3)
    print(p.x, p.y, p.z, q.t, q.x, q.y, q.z)
    p.move()
    q.move()
    print(p.x, p.y, p.z, p.w, sorted(p.__dict__), q.w, q.y, sorted(q.__dict__.items()))
    del p.x, p.z
    p.x = "again"
    print(sorted(p.__dict__.items()), hasattr(p, "z"))
    try:
        del p.z
    except AttributeError:
        print("AttributeError")
