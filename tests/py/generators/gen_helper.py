# A module for the generator tests: its generators run in globals of their own.
name = "helper"


def tagged(it):
    for v in it:
        yield (name, v)


def drain(it):
    out = []
    for v in it:
        out.append((name, v))
    return out
