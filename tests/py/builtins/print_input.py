# print with its keyword options and file objects; input and the console's standard input.
import sys

print(1, 2, 3, sep="-", end="!\n")
print("a", "b", sep="")
print()
print("x", end="")
print("y")
print(1, 2, sep=None, end=None)
print(*[1, 2, 3], sep=", ")
print("multi\nline", [1, "s"], {"k": None}, (1,), 2.5, None, True)


class Collector:
    def __init__(self):
        self.parts = []

    def write(self, s):
        self.parts.append(s)


c = Collector()
print("to", "file", 42, sep=",", end=";", file=c)
print(c.parts)


class Flushing(Collector):
    def flush(self):
        self.parts.append("<flush>")


fl = Flushing()
print("a", file=fl, flush=True)
print("b", file=fl)
print(fl.parts)
print("to stdout", file=sys.stdout)
print("flushed", flush=True)
print(sys.stdout.write("written\n"), sys.stdout.write(""), sys.stdout.write("\u263a\n"))
for call in (lambda: sys.stdout.write(b"raw"), lambda: print(1, sepp=2), lambda: print(1, file=5), lambda: print(1, sep=5), lambda: print(1, end=[])):
    try:
        call()
    except (TypeError, AttributeError) as e:
        print(type(e).__name__)

# input reads a line without its end; the prompt goes to the output first.
first = input("name? ")
print("got", repr(first))
print("got", repr(input()))
print("got", repr(input(42)))
print(repr(sys.stdin.readline()))
print(repr(sys.stdin.read(3)), repr(sys.stdin.readline()), repr(sys.stdin.read()))
try:
    input("> ")
except EOFError:
    print("EOFError at the end of the input")
print(repr(sys.stdin.read()), repr(sys.stdin.readline()))
