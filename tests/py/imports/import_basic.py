# Import: modules next to the program, caching in sys.modules, from-imports, import *, packages with
# and without __init__, relative imports inside a package, and failures.
import sys

import helper_mod
import helper_mod as again
print(helper_mod.value, helper_mod.double(4), again is helper_mod, helper_mod.__name__)
print("helper_mod" in sys.modules, sys.modules["helper_mod"] is helper_mod)

from helper_mod import double, Thing
print(double(5), Thing.__name__)

from helper_mod import *
print(value)
try:
    _private
except NameError:
    print("names starting with _ are not imported by *")

try:
    from helper_mod import missing_name
except ImportError as e:
    print("ImportError:", e)

try:
    import no_such_module
except ImportError as e:
    print("ImportError:", e)

for attempt in (1, 2):
    try:
        import helper_broken
    except ValueError as e:
        print("attempt", attempt, "failed:", e, "| in sys.modules:", "helper_broken" in sys.modules)

import pkg.sub
print(pkg.pkg_value, pkg.sub.sub_value, pkg.sub.sibling_value, pkg.sibling.sibling_value)
from pkg import sibling
print(sibling.sibling_value)

import nsdir.plain
print(nsdir.plain.plain_value)
from nsdir import plain as p2
print(p2 is nsdir.plain)

try:
    from . import helper_mod
except ImportError as e:
    print("ImportError:", e)

import sys as system
print(system is sys, len(sys.argv), sys.argv[0])
