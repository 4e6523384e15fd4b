# Attribute stores on instances of classes that have properties or descriptors, repeated: names that
# no accessor takes are stored as members, and an accessor or __setattr__ added to the class or a
# base later takes the stores of its name from then on.


class Account:
    def __init__(self, owner):
        self.owner = owner
        self._balance = 0
        self.moves = 0

    @property
    def balance(self):
        return self._balance

    @balance.setter
    def balance(self, v):
        if v < 0:
            raise ValueError("negative")
        self._balance = v


class Savings(Account):
    pass


a = Account("ann")
s = Savings("sam")
for i in range(4):
    a.balance = a.balance + i
    a.moves = a.moves + 1
    s.balance = i * 2
    s.moves += 1
print(a.balance, a._balance, a.moves, s.balance, s.moves, sorted(a.__dict__))
try:
    a.balance = -1
except ValueError as e:
    print("ValueError", e)


# A property for a name that was a plain member until now.
def get_moves(self):
    return ("moves", self._moves)


def set_moves(self, v):
    self._moves = v * 100


Account.moves = property(get_moves, set_moves)
a.moves = 2
s.moves = 3
print(a._moves, s._moves, a.__dict__["moves"], sorted(k for k in a.__dict__ if k.startswith("_")))
del Account.moves
a.moves = 4
print(a.moves)


# A data descriptor, then __setattr__, on a base.
heard = []


class Loud:
    def __set__(self, obj, value):
        heard.append(value)

    def __get__(self, obj, owner=None):
        return "loud"


for round in range(2):
    s.owner = "sam%d" % round
    print(s.owner)
Account.owner = Loud()
s.owner = "quiet"
a.owner = "hush"
print(heard)


def setattr_hook(self, name, value):
    object.__setattr__(self, name, ("hooked", value))


Savings.__setattr__ = setattr_hook
s.extra = 1
s.other = 2
a.extra = 3
print(s.extra, s.other, a.extra)
