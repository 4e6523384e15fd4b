# __import__ called directly: its argument checks, relative levels given through globals, the from-list
# choosing the first or the last module, and a replaced builtins.__import__ seeing every import.
import sys
for args in (("sys", None, None, None, -1), ("",), ("x", 5, None, None, 1), ("", None, None, None, 1)):
    try:
        print(__import__(*args))
    except (ValueError, TypeError, ImportError) as e:
        print(type(e).__name__, repr(str(e)))
m = __import__("pkg.sub")
print(m.__name__)
m = __import__("pkg.sub", None, None, ("x",))
print(m.__name__)
m = __import__("sibling", {"__name__": "pkg.sub"}, None, None, 1)
print(m.__name__)
m = __import__("", {"__name__": "pkg", "__path__": "pkg"}, None, ("x",), 1)
print(m.__name__)
try:
    __import__("x", {"__name__": "pkg.sub"}, None, None, 3)
except ImportError as e:
    print(e)
import builtins
seen = []
def hook(name, *rest):
    seen.append(name)
    return orig(name, *rest)
orig = builtins.__import__
builtins.__import__ = hook
import helper_mod
import json
builtins.__import__ = orig
print(seen)
