# Runaway recursion: a run of one entry shows three copies and a note of the rest, in the traceback
# module's text and in the report of an exception nobody catches.
import traceback


def down(n):
    if n == 0:
        raise ValueError("bottom")
    down(n - 1)


def twice(n):
    if n:
        twice(n - 1)
    else:
        down(4)


for depth in (2, 3, 4, 30):
    try:
        down(depth)
    except ValueError as e:
        lines = traceback.format_exception(e, e, e.__traceback__)
    print(depth, len(lines))
    print("".join(lines), end="")

# Two runs, each collapsed on its own; a limit counts the entries before the collapsing.
try:
    twice(6)
except ValueError as e:
    caught = e
print("".join(traceback.format_exception(caught, caught, caught.__traceback__)), end="")
print("".join(traceback.format_exception(caught, caught, caught.__traceback__, limit=5)), end="")

down(25)
