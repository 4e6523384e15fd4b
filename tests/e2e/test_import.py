"""Import on the board: modules, packages and compiled modules from /lib on the drive, with the
import system's edge cases."""

import drive
import qky
import runner
from drive import Drive, program_output

DONE = '\r\nCode done running.\r\n'

PROGRAM = '''\
import sys
import compiled
print("compiled", compiled.x, compiled.__file__)
for name in ("upstream", "oldver", "native", "truncated"):
    try:
        __import__(name)
    except ValueError as e:
        print(name, "-", e, "-", name in sys.modules)
import cpkg
print("cpkg", cpkg.x, cpkg.__path__)
import nspkg.mod
print(nspkg.mod.V, nspkg.__path__, nspkg.mod.__file__)
from pkg import sub
print("pkg", sub.S, hasattr(sys.modules["pkg"], "sub"))
for attempt in (1, 2):
    try:
        import broken
    except ValueError as e:
        print("broken", attempt, e, "broken" in sys.modules)
try:
    import plain
except ImportError as e:
    print("plain:", e)
try:
    from . import anything
except ImportError as e:
    print("main:", e)
try:
    from .. import anything
except ImportError as e:
    print("main:", e)
import both
print(both.__file__)
try:
    import missing_module
except ImportError as e:
    print(e)
try:
    import pkg.missing
except ImportError as e:
    print(e)
'''

FILES = {
    '/lib/compiled.qky': qky.module('compiled.py', ['x', 'print'], qky.assign_and_print(42)),
    '/lib/upstream.qky': qky.module('u.py', ['x', 'print'], qky.assign_and_print(1), magic=b'Q'),
    '/lib/oldver.qky': qky.module('o.py', ['x', 'print'], qky.assign_and_print(1), version=5),
    '/lib/native.qky': qky.module('n.py', ['x', 'print'], qky.assign_and_print(1), feature=(2 << 2) | 3),
    '/lib/truncated.qky': qky.module('t.py', ['x', 'print'], qky.assign_and_print(1))[:-3],
    '/lib/cpkg/__init__.qky': qky.module('cpkg/__init__.py', ['x', 'print'], qky.assign_and_print(7)),
    '/lib/nspkg/mod.py': 'V = "namespace"\n',
    '/lib/pkg/__init__.py': 'P = 1\n',
    '/lib/pkg/sub.py': 'from . import sibling\nS = sibling.T + 1\n',
    '/lib/pkg/sibling.py': 'T = 10\n',
    '/lib/broken.py': 'print("broken runs")\nraise ValueError("it broke")\n',
    '/lib/plain.py': 'from . import anything\n',
    '/lib/both.py': 'pass\n',
    '/lib/both.qky': qky.module('both.py', ['x', 'print'], qky.assign_and_print(1)),
    '/code.py': PROGRAM,
}

EXPECTED = '''\
code.py output:
42
compiled 42 /lib/compiled.qky
upstream - Quokka .qky file; use Larkspur qky-cross - False
oldver - incompatible .qky file - False
native - native code in .qky unsupported - False
truncated - incompatible .qky file - False
7
cpkg 7 /lib/cpkg
namespace /lib/nspkg /lib/nspkg/mod.py
pkg 11 True
broken runs
broken 1 it broke False
broken runs
broken 2 it broke False
plain: can't perform relative import
main: can't perform relative import
main: can't perform relative import
/lib/both.py
no module named 'missing_module'
no module named 'pkg.missing'
'''.replace('\n', '\r\n') + DONE


def test_imports_from_the_drive():
    with Drive(FILES) as d:
        out = program_output(d.run_program())
    assert out == EXPECTED, out


# Which of several modules of one name a program gets: files on sys.path in its order (the current
# directory first), the built-ins that a file may shadow after them, the others always.
SEARCH_PROGRAM = '''\
import sys
print(sys.path)
import json, time, os, storage, usys
print(json.__file__, json.dumps(1), type(time.monotonic()).__name__, usys is sys)
print([m in sys.modules for m in ("json", "time", "os", "storage", "sys")])
import where
print(where.PLACE)
os.chdir("/lib/deep")
import only_in_deep
print(only_in_deep.PLACE, os.getcwd())
import lazy
print(lazy.real, lazy.made, lazy.other)
try:
    lazy.missing
except AttributeError as e:
    print("AttributeError:", e)
sys.path.clear()
import json as again
print(again is json, hasattr(again, "__file__"), again.dumps([1, 2]))
import os as os2, storage as storage2
print(os2 is os, storage2 is storage, os2.getcwd())
try:
    import where
except ImportError as e:
    print(e)
'''

SEARCH_FILES = {
    '/lib/json.py': 'def dumps(x):\n    return "file json"\n',
    '/lib/time.py': 'raise RuntimeError("a file named like a fixed built-in must not run")\n',
    '/lib/os.py': 'raise RuntimeError("a file named like a board module must not run")\n',
    '/where.py': 'PLACE = "root"\n',
    '/lib/where.py': 'PLACE = "lib"\n',
    '/lib/deep/only_in_deep.py': 'PLACE = "current directory"\n',
    '/lib/lazy.py': ('real = 1\n'
                     'def __getattr__(name):\n'
                     '    if name == "missing":\n'
                     '        raise AttributeError(name)\n'
                     '    return "made:" + name\n'
                     'other = __getattr__("x")\n'),
    '/code.py': SEARCH_PROGRAM,
}

SEARCH_EXPECTED = '''\
code.py output:
['', '/', '/lib']
/lib/json.py file json float True
[True, False, False, False, False]
root
current directory /lib/deep
1 made:made made:x
AttributeError: missing
False False [1, 2]
True True /lib/deep
no module named 'where'
'''.replace('\n', '\r\n') + DONE


def test_search_path_and_shadowing_of_built_in_modules():
    with Drive(SEARCH_FILES) as d:
        out = program_output(d.run_program())
    assert out == SEARCH_EXPECTED, out


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
