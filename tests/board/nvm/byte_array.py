# microcontroller.nvm: items, step-1 slices, a write across an erase page, and the errors.
import microcontroller
import nvm

m = microcontroller.nvm
print(type(m) is nvm.ByteArray, len(m), bool(m))

m[0] = 255
m[1] = 0
m[-1] = 42
print(m[0], m[1], m[-1], m[len(m) - 1])

m[10:14] = b"\x01\x02\x03\x04"
print(m[10:14], m[12:10], m[-2:])
m[20:23] = bytearray(b"xyz")
print(bytes(m[20:23]))

# 4 KiB erase pages: a write across the boundary changes only its own bytes on both pages.
m[4090:4094] = b"keep"
m[4100:4104] = b"KEEP"
m[4094:4100] = b"ABCDEF"
print(bytes(m[4088:4106]))


def attempt(label, f):
    try:
        f()
        print(label, "no error")
    except Exception as e:
        print(label, type(e).__name__, e)


def store(i, v):
    m[i] = v


attempt("256", lambda: store(0, 256))
attempt("-1", lambda: store(0, -1))
attempt("index", lambda: m[len(m)])
attempt("short", lambda: store(slice(0, 4), b"abc"))
attempt("step", lambda: store(slice(0, 4, 2), b"ab"))
attempt("step read", lambda: m[0:4:2])
attempt("str", lambda: store(slice(0, 2), "ab"))
attempt("list", lambda: store(slice(0, 2), [1, 2]))
import array
attempt("wide", lambda: store(slice(0, 2), array.array("h", [1])))


def delete():
    del m[0]


attempt("del", delete)
print(m[0])
