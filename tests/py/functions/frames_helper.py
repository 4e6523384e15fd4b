# A module for the call tests: its functions run in globals of their own.
name = "helper"


def own_name():
    return name


def call_back(fn, x):
    # The callee runs in the caller's module globals; on return this module's are back.
    r = fn(x)
    return r, name


def fail(x):
    raise KeyError(x)
