# traceback.print_exception and format_exception: the entries of a caught exception, limits,
# chained exceptions, and output to a stream.
import io
import traceback


def inner(x):
    return 10 // x


def outer():
    return inner(0)


try:
    outer()
except ZeroDivisionError as e:
    caught = e

lines = traceback.format_exception(type(caught), caught, caught.__traceback__)
print(len(lines))
for line in lines:
    print(repr(line))
print("".join(traceback.format_exception(caught, caught, caught.__traceback__, limit=1)), end="")
print("".join(traceback.format_exception(caught, caught, None)), end="")

# A negative limit keeps the innermost entries, still printed in call order.
print("".join(traceback.format_exception(caught, caught, caught.__traceback__, limit=-2)), end="")
print("".join(traceback.format_exception(caught, caught, caught.__traceback__, limit=-1)), end="")

# print_exception to a stream writes the same text.
buf = io.StringIO()
traceback.print_exception(type(caught), caught, caught.__traceback__, file=buf)
print(buf.getvalue() == "".join(lines))
# and to standard output without one.
traceback.print_exception(type(caught), caught, caught.__traceback__, limit=2)

# Chains: an explicit cause and an exception raised while handling another.
try:
    try:
        {}["key"]
    except KeyError as k:
        raise ValueError("bad value") from k
except ValueError as e:
    chained = e
print("".join(traceback.format_exception(chained, chained, chained.__traceback__)), end="")
print("".join(traceback.format_exception(chained, chained, chained.__traceback__, chain=False)), end="")
try:
    try:
        raise OSError(2)
    except OSError:
        [][1]
except IndexError as e:
    context = e
print("".join(traceback.format_exception(context, context, context.__traceback__)), end="")

# An exception never raised has no entries; one with arguments prints them as usual.
print(traceback.format_exception(RuntimeError, RuntimeError("not raised", 2), None))
print(traceback.format_exception(KeyError, KeyError("k"), None))

for bad in (lambda: traceback.format_exception(), lambda: traceback.print_exception(caught, caught, None, file=5)):
    try:
        bad()
    except (TypeError, AttributeError) as e:
        print(type(e).__name__)
