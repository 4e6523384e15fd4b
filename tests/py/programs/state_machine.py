# Small state machines: a traffic light driven by timed events, a tokenizer for arithmetic with an
# evaluator on top, and a vending machine that keeps change in coins.


class Light:
    # state -> (duration, next state)
    TABLE = {"red": (4, "green"), "green": (3, "yellow"), "yellow": (1, "red")}

    def __init__(self):
        self.state = "red"
        self.left = self.TABLE["red"][0]
        self.log = []

    def tick(self, button=False):
        if button and self.state == "green" and self.left > 1:
            self.left = 1
        self.left -= 1
        if self.left == 0:
            self.state = self.TABLE[self.state][1]
            self.left = self.TABLE[self.state][0]
            self.log.append(self.state)


light = Light()
for t in range(14):
    light.tick(button=(t == 5))
print(" -> ".join(light.log), light.state, light.left)


def tokens(text):
    i = 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c.isdigit():
            j = i
            while j < len(text) and text[j].isdigit():
                j += 1
            yield ("num", int(text[i:j]))
            i = j
        elif c in "+-*/()":
            yield ("op", c)
            i += 1
        else:
            raise SyntaxError("unexpected %r at %d" % (c, i))
    yield ("end", None)


class Parser:
    def __init__(self, text):
        self.toks = tokens(text)
        self.cur = next(self.toks)

    def eat(self, kind, value=None):
        tok = self.cur
        if tok[0] != kind or (value is not None and tok[1] != value):
            raise SyntaxError("expected %s, got %r" % (value or kind, tok[1]))
        if kind != "end":
            self.cur = next(self.toks)
        return tok[1]

    def expr(self):
        v = self.term()
        while self.cur in (("op", "+"), ("op", "-")):
            op = self.eat("op")
            v = v + self.term() if op == "+" else v - self.term()
        return v

    def term(self):
        v = self.factor()
        while self.cur in (("op", "*"), ("op", "/")):
            op = self.eat("op")
            rhs = self.factor()
            v = v * rhs if op == "*" else v // rhs
        return v

    def factor(self):
        if self.cur == ("op", "-"):
            self.eat("op")
            return -self.factor()
        if self.cur == ("op", "("):
            self.eat("op", "(")
            v = self.expr()
            self.eat("op", ")")
            return v
        return self.eat("num")


for src in ("1 + 2 * 3", "(1 + 2) * 3", "-(4 - 10) * 2 / 3", "2 * (3 + 4) * 5 - 100", "99999 * 99999 * 99999",
            "1 +", "4 $ 4", "(1", "10 / (5 - 5)"):
    try:
        p = Parser(src)
        v = p.expr()
        p.eat("end")
        print("%-24s = %d" % (src, v))
    except SyntaxError as e:
        print("%-24s ! SyntaxError: %s" % (src, e))
    except ZeroDivisionError:
        print("%-24s ! ZeroDivisionError" % src)


class Vending:
    COINS = (50, 20, 10, 5)

    def __init__(self, stock):
        self.stock = dict(stock)
        self.state = "idle"
        self.credit = 0

    def insert(self, coin):
        if coin not in self.COINS:
            return "rejected %d" % coin
        self.credit += coin
        self.state = "paying"
        return "credit %d" % self.credit

    def choose(self, item):
        if self.state != "paying":
            return "insert coins first"
        if self.stock.get(item, (0, 0))[1] == 0:
            return "sold out: " + item
        price, count = self.stock[item]
        if self.credit < price:
            return "need %d more" % (price - self.credit)
        self.stock[item] = (price, count - 1)
        change, self.credit, self.state = self.credit - price, 0, "idle"
        coins = []
        for c in self.COINS:
            while change >= c:
                coins.append(c)
                change -= c
        return "vend %s, change %s" % (item, coins)


vm = Vending({"tea": (65, 1), "cola": (120, 0)})
for action, arg in [("choose", "tea"), ("insert", 50), ("insert", 3), ("choose", "tea"), ("insert", 50),
                    ("choose", "cola"), ("choose", "tea"), ("insert", 20), ("choose", "tea"), ("choose", "tea")]:
    print(action, arg, "->", getattr(vm, action)(arg))
print(vm.state, vm.credit, sorted(vm.stock.items()))
