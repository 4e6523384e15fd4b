# A module for import tests: prints when its body runs, so a second import shows it is cached.
print("helper_mod body runs")
value = 42
_private = "hidden"


def double(x):
    return 2 * x


class Thing:
    pass
