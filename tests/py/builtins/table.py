# The builtins module: every name of its table is there, and a program can add to it or override it.
import builtins

TYPES = "bool bytes bytearray complex dict enumerate filter float frozenset int list map memoryview object property range reversed set slice str super tuple type zip classmethod staticmethod"
FUNCTIONS = "abs all any bin callable compile chr delattr dir divmod eval exec getattr setattr globals hasattr hash help hex id input isinstance issubclass iter len locals max min next oct ord pow print repr round sorted sum"
EXCEPTIONS = "BaseException ArithmeticError AssertionError AttributeError EOFError Exception GeneratorExit ImportError IndentationError IndexError KeyboardInterrupt KeyError LookupError MemoryError NameError NotImplementedError OSError TimeoutError ConnectionError BrokenPipeError OverflowError RuntimeError StopAsyncIteration StopIteration SyntaxError SystemExit TypeError UnicodeError ValueError ZeroDivisionError Warning FutureWarning"

for group in (TYPES, FUNCTIONS, EXCEPTIONS):
    missing = [n for n in group.split() if not hasattr(builtins, n)]
    print(len(group.split()), "names, missing:", missing)
print(all(type(getattr(builtins, n)) is type for n in TYPES.split()))
print(all(callable(getattr(builtins, n)) for n in FUNCTIONS.split()))
print(all(issubclass(getattr(builtins, n), BaseException) for n in EXCEPTIONS.split()))
print(builtins.__name__, builtins.Ellipsis is ..., builtins.NotImplemented is NotImplemented, builtins.len is len)

# Additions and overrides go into the override dictionary and are seen by name lookup.
builtins.extra_name = "added"
print(extra_name)


def loud_len(x):
    return "len of %d items" % builtins_len(x)


builtins_len = len
builtins.len = loud_len
print(len([1, 2]))
del builtins.len
print(len([1, 2]))
try:
    print(never_defined)
except NameError as e:
    print("NameError", e)
