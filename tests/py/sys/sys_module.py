# The sys module: interpreter description, argv, path (the one attribute a program can replace),
# modules, exit and the standard streams.
import sys

print(sys.version)
print(sys.version_info, sys.version_info[0], sys.implementation)
impl = sys.implementation
print(impl.name, impl.version, impl._machine, impl._qky, impl[0], len(impl))
print(sys.platform, sys.byteorder, sys.maxsize, type(sys.maxsize).__name__, sys.maxsize + 1, -sys.maxsize - 1)
print(sys.argv, type(sys.argv).__name__, type(sys.modules).__name__)
print(sys.stdout, sys.stderr, sys.stdin, sys.stdout is sys.stdout)

# sys.path: replacing the list changes where import looks.
original = sys.path
print(original)
try:
    import sys_path_helper
except ImportError as e:
    print("ImportError", e)
sys.path = ["pathdir"]
import sys_path_helper

print(sys.path, sys_path_helper.VALUE, "sys_path_helper" in sys.modules)
sys.path = original
print(sys.path is original)

# Every other attribute is read-only.
for name in ("version", "argv", "maxsize", "new_name"):
    try:
        setattr(sys, name, 1)
    except AttributeError as e:
        print("AttributeError", e)
try:
    sys.nope
except AttributeError as e:
    print("AttributeError", e)

# exit raises SystemExit with the code as its argument.
for args in ((), (3,), ("message",), (None,)):
    try:
        sys.exit(*args)
    except SystemExit as e:
        print("SystemExit", e.args)
try:
    sys.exit(1, 2)
except TypeError as e:
    print("TypeError", e)
import usys

print(usys is sys)
sys.exit(0)
print("not reached")
