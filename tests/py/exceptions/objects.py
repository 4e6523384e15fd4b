# Exception objects raised and caught: arguments, printing, subclasses defined in Python, the
# raise-object rules.

for exc in (ValueError(), ValueError("x"), ValueError("x", 2), KeyError("k"), OSError(2), OSError(2, "x"),
            OSError(99999), StopIteration(7), SystemExit(3)):
    print(repr(exc), "|", exc, "|", exc.args)

print(OSError(2, "x").strerror, OSError(2).errno, OSError(2, "a", "f").filename, OSError().errno)
print(StopIteration(5).value, StopIteration().value)


class AppError(Exception):
    pass


class CodedError(AppError):
    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


class NoSuperInit(Exception):
    def __init__(self, code):
        self.code = code


class WithStr(Exception):
    def __str__(self):
        return "custom text"


try:
    raise CodedError("disk full", 28)
except AppError as e:
    print("caught subclass:", type(e).__name__, e, e.code, e.args, isinstance(e, Exception))

e = NoSuperInit(5)
print(e.code, e.args, repr(e))
print(repr(AppError("a", "b")), AppError())
print(WithStr("ignored"), repr(WithStr("kept")))
print(issubclass(CodedError, AppError), issubclass(AppError, CodedError), issubclass(KeyError, LookupError))

for bad in (5, "text", None, object):
    try:
        raise bad
    except TypeError as err:
        print("raise", repr(bad) if bad is not object else "object", "->", err)

# Catching with a tuple that contains something other than an exception class.
try:
    try:
        raise ValueError("v")
    except (KeyError, 5):
        print("not here")
except TypeError as err:
    print("bad except clause:", err)

# The exception class tree.
for name, cls, base in (("ZeroDivisionError", ZeroDivisionError, ArithmeticError),
                        ("IndexError", IndexError, LookupError),
                        ("BrokenPipeError", BrokenPipeError, OSError),
                        ("NotImplementedError", NotImplementedError, RuntimeError),
                        ("IndentationError", IndentationError, SyntaxError),
                        ("UnicodeError", UnicodeError, ValueError),
                        ("KeyboardInterrupt", KeyboardInterrupt, BaseException),
                        ("GeneratorExit", GeneratorExit, BaseException)):
    print(name, issubclass(cls, base), issubclass(cls, Exception))
