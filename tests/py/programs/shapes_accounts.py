# A class hierarchy with properties, class and static methods, super() chains, special methods and
# exceptions of its own.


class Shape:
    count = 0

    def __init__(self, name):
        self._name = name
        Shape.count += 1

    @property
    def name(self):
        return self._name

    def area(self):
        raise NotImplementedError("area of " + self._name)

    def describe(self):
        return "%s with area %d" % (self.name, self.area())

    def __lt__(self, other):
        return self.area() < other.area()

    def __repr__(self):
        return "%s(%s)" % (type(self).__name__, self.name)


class Rect(Shape):
    def __init__(self, w, h, name="rect"):
        super().__init__(name)
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

    @property
    def size(self):
        return (self.w, self.h)

    @size.setter
    def size(self, wh):
        w, h = wh
        if w <= 0 or h <= 0:
            raise ValueError("bad size %r" % (wh,))
        self.w, self.h = w, h


class Square(Rect):
    def __init__(self, side):
        super().__init__(side, side, "square")

    @classmethod
    def unit(cls):
        return cls(1)

    def describe(self):
        return "square: " + super().describe()


class Triangle(Shape):
    def __init__(self, base, height):
        super().__init__("triangle")
        self.base, self.height = base, height

    def area(self):
        return self.base * self.height // 2

    @staticmethod
    def is_valid(a, b, c):
        a, b, c = sorted((a, b, c))
        return a + b > c


shapes = [Rect(3, 4), Square(5), Triangle(6, 3), Square.unit()]
for s in sorted(shapes):
    print(repr(s), s.describe())
print(Shape.count, isinstance(shapes[1], Rect), issubclass(Square, Shape), type(Square.unit()).__name__)
r = shapes[0]
r.size = (7, 2)
print(r.size, r.area())
try:
    r.size = (0, 1)
except ValueError as e:
    print("ValueError:", e)
try:
    r.name = "other"
except AttributeError:
    print("name is read-only")
try:
    Shape("blob").describe()
except NotImplementedError as e:
    print("NotImplementedError:", e)
print(Triangle.is_valid(3, 4, 5), Triangle.is_valid(1, 2, 8), max(shapes), min(shapes))


class InsufficientFunds(Exception):
    def __init__(self, needed):
        super().__init__("need %d more" % needed)
        self.needed = needed


class Account:
    def __init__(self, owner, balance=0):
        self.owner = owner
        self._balance = balance
        self.history = []

    @property
    def balance(self):
        return self._balance

    def deposit(self, amount):
        if amount <= 0:
            raise ValueError("deposit must be positive")
        self._balance += amount
        self.history.append(("deposit", amount))
        return self

    def withdraw(self, amount):
        if amount > self._balance:
            raise InsufficientFunds(amount - self._balance)
        self._balance -= amount
        self.history.append(("withdraw", amount))
        return self

    def __str__(self):
        return "%s: %d" % (self.owner, self._balance)


class Savings(Account):
    rate_percent = 3

    def add_interest(self):
        interest = self.balance * self.rate_percent // 100
        return self.deposit(interest)

    def withdraw(self, amount):
        if len([h for h in self.history if h[0] == "withdraw"]) >= 2:
            raise RuntimeError("withdrawal limit")
        return super().withdraw(amount)


acct = Savings("ann", 1000)
acct.deposit(500).add_interest()
print(acct, acct.history)
for amount in (200, 5000, 100, 1):
    try:
        acct.withdraw(amount)
        print("withdrew", amount, "->", acct.balance)
    except InsufficientFunds as e:
        print("refused:", e, e.needed, isinstance(e, Exception))
    except RuntimeError as e:
        print("refused:", e)
try:
    acct.deposit(-5)
except ValueError as e:
    print(type(e).__name__, e)
print(str(acct), [str(a) for a in (Account("bob"), Savings("cy", 100).add_interest())])
