# List slicing: loads with any step, and assignment and deletion of step-1 slices, which grow and
# shrink the list.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

def setitem(o, k, v):
    o[k] = v


def delitem(o, k):
    del o[k]


l = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]
for s in (slice(2, 5), slice(None, 3), slice(7, None), slice(-3, None), slice(None, None, 2), slice(1, None, 3),
          slice(None, None, -1), slice(8, 2, -2), slice(-2, 0, -3), slice(5, 2), slice(-100, 100), slice(100, None)):
    print(s, l[s])
check("step 0", lambda: l[::0])
a = [1, 2, 3, 4, 5]
a[1:3] = [9, 9, 9, 9]
print(a)
a[:] = a
print(a)
a[1:4] = []
print(a)
del a[1:2]
print(a)
a[len(a):] = [7, 8]
print(a)
a[0:0] = "xy"
print(a)
a[-2:] = (0,)
print(a)
a[2:4] = range(3)
print(a)
del a[:]
print(a, len(a))
b = [1, 2, 3, 4]
b[3:1] = ["between"]
print(b)
check("extended assign", lambda: setitem(b, slice(None, None, 2), [0, 0, 0]))
check("extended delete", lambda: delitem(b, slice(None, None, 2)))
check("assign non-iterable", lambda: setitem(b, slice(0, 1), 5))
c = list(range(10))
del c[::1]
print(c)
