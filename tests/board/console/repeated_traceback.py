# The board's console prints every entry of a traceback, repeated ones included.
def down(n):
    if n == 0:
        raise ValueError("bottom")
    down(n - 1)


print("start")
down(5)
