# The quokka module: const, opt_level, mem_info, qstr_info, heap_lock/heap_unlock, and the
# decorators the compiler also reads.
import quokka

# const() gives its argument back at run time; names declared with it are replaced while compiling.
X = quokka.const(42)
print(X, quokka.const("text"), quokka.const(1 + 2))
from quokka import const
_HIDDEN = const(7)
SHOWN = const(-3)
print(_HIDDEN + SHOWN, "SHOWN" in globals(), "_HIDDEN" in globals())

# opt_level: read, set, and its effect on assert in code compiled later.
old = quokka.opt_level()
print(old)
quokka.opt_level(1)
print(quokka.opt_level())
exec("assert False, 'not removed'\nprint('assert removed')")
quokka.opt_level(0)
try:
    exec("assert False, 'kept'")
except AssertionError as e:
    print("AssertionError", e)
quokka.opt_level(old)

# mem_info and qstr_info print reports; they return None.
print(quokka.mem_info() is None, quokka.qstr_info() is None)

# heap_lock: allocation fails with MemoryError while locked; unlock returns the nesting depth.
quokka.heap_lock()
try:
    x = [1, 2, 3] * 1000
    print("allocated while locked")
except MemoryError:
    print("MemoryError while locked")
print(quokka.heap_unlock())
quokka.heap_lock()
quokka.heap_lock()
print(quokka.heap_unlock(), quokka.heap_unlock())
print(len([1, 2, 3] * 1000))

# The decorators run as functions give the function back (native and viper only when optional).
@quokka.bytecode
def f():
    return "bytecode"
@quokka.native(optional=True)
def g():
    return "native"
print(f(), g())
try:
    quokka.viper(f)
except NotImplementedError:
    print("NotImplementedError")

# Bad arguments.
for call in (lambda: quokka.opt_level(-1), lambda: quokka.opt_level(4), lambda: quokka.opt_level("x"),
             lambda: quokka.const(), lambda: quokka.const(1, 2)):
    try:
        call()
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
# Unlocking an unlocked heap leaves it unlocked.
print(quokka.heap_unlock(), quokka.heap_locked())
