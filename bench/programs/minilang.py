# A small interpreter written in Python: a tokenizer, a recursive-descent parser to tuples and a
# tree-walking evaluator with variables, while loops and functions.
SRC = """
def fib(n) { a = 0; b = 1; i = 0; while (i < n) { t = a + b; a = b; b = t; i = i + 1; } return a; }
def gcd(a, b) { while (b != 0) { t = a % b; a = b; b = t; } return a; }
total = 0; k = 0;
while (k < 28000) { total = total + fib(k % 30) + gcd(k * 7, 91); k = k + 1; }
print(total);
"""

def tokenize(src):
    toks = []
    i = 0
    n = len(src)
    while i < n:
        c = src[i]
        if c.isspace():
            i += 1
        elif c.isdigit():
            j = i
            while j < n and src[j].isdigit():
                j += 1
            toks.append(("num", int(src[i:j])))
            i = j
        elif c.isalpha():
            j = i
            while j < n and (src[j].isalpha() or src[j].isdigit()):
                j += 1
            w = src[i:j]
            toks.append(("kw" if w in ("def", "while", "return", "print") else "id", w))
            i = j
        else:
            two = src[i:i + 2]
            if two in ("==", "!=", "<=", ">="):
                toks.append(("op", two))
                i += 2
            else:
                toks.append(("op", c))
                i += 1
    toks.append(("eof", None))
    return toks

class Parser:
    def __init__(self, toks):
        self.toks = toks
        self.pos = 0

    def peek(self):
        return self.toks[self.pos]

    def take(self, val=None):
        t = self.toks[self.pos]
        if val is not None and t[1] != val:
            raise SyntaxError("expected %s got %s" % (val, t[1]))
        self.pos += 1
        return t

    def program(self):
        out = []
        while self.peek()[0] != "eof":
            out.append(self.stmt())
        return out

    def block(self):
        self.take("{")
        out = []
        while self.peek()[1] != "}":
            out.append(self.stmt())
        self.take("}")
        return out

    def stmt(self):
        kind, val = self.peek()
        if val == "def":
            self.take()
            name = self.take()[1]
            self.take("(")
            params = []
            while self.peek()[1] != ")":
                params.append(self.take()[1])
                if self.peek()[1] == ",":
                    self.take()
            self.take(")")
            return ("def", name, params, self.block())
        if val == "while":
            self.take()
            self.take("(")
            cond = self.expr()
            self.take(")")
            return ("while", cond, self.block())
        if val == "return":
            self.take()
            e = self.expr()
            self.take(";")
            return ("return", e)
        if val == "print":
            self.take()
            self.take("(")
            e = self.expr()
            self.take(")")
            self.take(";")
            return ("print", e)
        name = self.take()[1]
        self.take("=")
        e = self.expr()
        self.take(";")
        return ("set", name, e)

    def expr(self):
        left = self.arith()
        while self.peek()[1] in ("<", ">", "==", "!=", "<=", ">="):
            op = self.take()[1]
            left = ("bin", op, left, self.arith())
        return left

    def arith(self):
        left = self.term()
        while self.peek()[1] in ("+", "-"):
            op = self.take()[1]
            left = ("bin", op, left, self.term())
        return left

    def term(self):
        left = self.atom()
        while self.peek()[1] in ("*", "/", "%"):
            op = self.take()[1]
            left = ("bin", op, left, self.atom())
        return left

    def atom(self):
        kind, val = self.take()
        if kind == "num":
            return ("num", val)
        if val == "(":
            e = self.expr()
            self.take(")")
            return e
        if self.peek()[1] == "(":
            self.take()
            args = []
            while self.peek()[1] != ")":
                args.append(self.expr())
                if self.peek()[1] == ",":
                    self.take()
            self.take(")")
            return ("call", val, args)
        return ("var", val)

class Return(Exception):
    def __init__(self, value):
        self.value = value

OPS = {
    "+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b,
    "/": lambda a, b: a // b, "%": lambda a, b: a % b, "<": lambda a, b: a < b,
    ">": lambda a, b: a > b, "==": lambda a, b: a == b, "!=": lambda a, b: a != b,
    "<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b,
}

class Interp:
    def __init__(self):
        self.funcs = {}
        self.out = []

    def run(self, stmts, env):
        for s in stmts:
            self.exec(s, env)

    def exec(self, s, env):
        k = s[0]
        if k == "set":
            env[s[1]] = self.eval(s[2], env)
        elif k == "while":
            while self.eval(s[1], env):
                self.run(s[2], env)
        elif k == "return":
            raise Return(self.eval(s[1], env))
        elif k == "def":
            self.funcs[s[1]] = (s[2], s[3])
        elif k == "print":
            self.out.append(self.eval(s[1], env))

    def eval(self, e, env):
        k = e[0]
        if k == "num":
            return e[1]
        if k == "var":
            return env[e[1]]
        if k == "bin":
            return OPS[e[1]](self.eval(e[2], env), self.eval(e[3], env))
        if k == "call":
            params, body = self.funcs[e[1]]
            local = {}
            for p, a in zip(params, e[2]):
                local[p] = self.eval(a, env)
            try:
                self.run(body, local)
            except Return as r:
                return r.value
            return None
        raise ValueError(k)

toks = tokenize(SRC)
tree = Parser(toks).program()
it = Interp()
it.run(tree, {})
print(len(toks), it.out)
