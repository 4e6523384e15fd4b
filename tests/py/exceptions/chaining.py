# __context__ and __cause__: set by raise, raise ... from, and by errors inside handlers.


def show(e):
    print(type(e).__name__, "cause:", repr(e.__cause__), "context:", repr(e.__context__),
          "suppress:", e.__suppress_context__)


def raise_in_handler():
    try:
        raise ValueError("first")
    except ValueError:
        raise KeyError("second")


def operation_fails_in_handler():
    try:
        raise ValueError("first")
    except ValueError:
        return 1 // 0


def call_fails_in_handler():
    def fails():
        raise IndexError("from callee")
    try:
        raise ValueError("first")
    except ValueError:
        fails()


def raise_from():
    try:
        raise ValueError("first")
    except ValueError as e:
        raise KeyError("second") from e


def raise_from_class():
    raise KeyError("k") from IndexError


def raise_from_none():
    try:
        raise ValueError("first")
    except ValueError:
        raise KeyError("second") from None


def reraise_keeps_exception():
    try:
        raise ValueError("only")
    except ValueError:
        raise


def no_context_outside_handler():
    try:
        raise ValueError("handled")
    except ValueError:
        pass
    raise KeyError("later")


def error_in_finally_during_exception():
    try:
        raise ValueError("in body")
    finally:
        raise KeyError("in finally")


for f in (raise_in_handler, operation_fails_in_handler, call_fails_in_handler, raise_from, raise_from_class,
          raise_from_none, reraise_keeps_exception, no_context_outside_handler,
          error_in_finally_during_exception):
    try:
        f()
    except Exception as e:
        print(f.__name__)
        show(e)

# Assigning the chain attributes.
e = ValueError("x")
e.__cause__ = KeyError("y")
show(e)
e.__cause__ = None
show(e)
e.__suppress_context__ = False
e.__context__ = IndexError("z")
show(e)
e.__context__ = None
show(e)
for attr in ("__cause__", "__context__"):
    try:
        setattr(e, attr, 5)
    except TypeError as err:
        print(attr, "TypeError:", err)
try:
    e.__traceback__ = 5
except TypeError as err:
    print("__traceback__ TypeError:", err)
e.__traceback__ = None
print(e.__traceback__)
