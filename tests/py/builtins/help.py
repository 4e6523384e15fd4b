# help(): the welcome text, the module list in four columns, an object's type and its class's or
# module's table.
import time

help()
help("modules")


class A:
    x = 1


class B:
    __repr__ = staticmethod(lambda: "a B")


help(A)
help(B())
help(time)
