# An uncaught exception with a chain prints every exception, oldest first, with its traceback.


def parse(text):
    raise ValueError("bad literal")


def load(text):
    try:
        parse(text)
    except ValueError as e:
        raise KeyError("while loading") from e


def main():
    try:
        load("x")
    except KeyError:
        undefined_function()


print("start")
main()
print("not reached")
