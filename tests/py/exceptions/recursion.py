# Runaway recursion ends in RuntimeError, never in a crash, and the program can go on afterwards.
# stress: collect every 1000 allocations


def down(n):
    return down(n + 1)


def depth_reached():
    # Ordinary recursion a few hundred calls deep works.
    def rec(n):
        return 0 if n == 0 else 1 + rec(n - 1)
    return rec(300)


print("300 deep:", depth_reached())

try:
    down(0)
except RuntimeError as e:
    print("plain recursion:", type(e).__name__, e)


def nested_generators():
    # Generator frames live on the heap; each level resumes the next on the machine stack.
    yield from nested_generators()


try:
    next(nested_generators())
except RuntimeError as e:
    print("generator recursion:", e)


class Deep:
    def __repr__(self):
        return repr(self)


try:
    repr(Deep())
except RuntimeError as e:
    print("repr recursion:", e)


class Attr:
    def __getattr__(self, name):
        return getattr(self, name)


try:
    Attr().missing
except RuntimeError as e:
    print("__getattr__ recursion:", type(e).__name__)

# Still usable afterwards.
print("after:", depth_reached())
