# A class-heavy simulation: accounts, a bank with transfers, properties, inheritance, __repr__ and
# special methods.
class Account:
    def __init__(self, owner, balance=0):
        self.owner = owner
        self._balance = balance
        self.history = 0

    @property
    def balance(self):
        return self._balance

    def deposit(self, amount):
        self._balance += amount
        self.history += 1

    def withdraw(self, amount):
        if amount > self._balance:
            return False
        self._balance -= amount
        self.history += 1
        return True

    def __lt__(self, other):
        return self._balance < other._balance


class Savings(Account):
    def __init__(self, owner, balance, rate):
        super().__init__(owner, balance)
        self.rate = rate

    def accrue(self):
        self.deposit(self._balance * self.rate // 1000)


class Bank:
    def __init__(self):
        self.accounts = []

    def open(self, acct):
        self.accounts.append(acct)
        return acct

    def transfer(self, a, b, amount):
        if a.withdraw(amount):
            b.deposit(amount)
            return True
        return False

    def total(self):
        return sum(a.balance for a in self.accounts)


bank = Bank()
for i in range(200):
    if i % 4 == 0:
        bank.open(Savings("s%d" % i, 1000 + i, 5))
    else:
        bank.open(Account("a%d" % i, 500 + i))
x = 1
ok = 0
for step in range(1200000):
    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
    a = bank.accounts[x % 200]
    b = bank.accounts[(x >> 8) % 200]
    if bank.transfer(a, b, (x >> 16) % 300):
        ok += 1
    if step % 10000 == 0:
        for acc in bank.accounts:
            if isinstance(acc, Savings):
                acc.accrue()
richest = max(bank.accounts)
print(ok, bank.total(), richest.owner, richest.balance, sum(a.history for a in bank.accounts))
