# Lists: construction, indexing, the methods, operators, comparison and printing.

def check(label, f):
    try:
        print(label, repr(f()))
    except Exception as e:
        print(label, type(e).__name__, e)

print(list(), list("ab"), list((1, 2)), list(range(3)), list({"k": 1}), [1, [2, [3]]], [None, "x", 1.5])
check("list(1)", lambda: list(1))
l = [1, 2, 3]
l.append(4)
l.extend([5, 6])
l.extend(range(7, 9))
l.extend("ab")
l += (10,)
print(l, len(l))
l = [1, 2, 3]
l.insert(-10, 0)
l.insert(10, 9)
l.insert(-1, 8)
l.insert(2, 7)
print(l, l.index(3), l.index(9, 2), l.count(9), l.count(5))
check("index missing", lambda: l.index(42))
check("index range", lambda: l.index(0, 1))
print(l.pop(), l.pop(0), l.pop(-2), l)
check("pop range", lambda: l.pop(10))
check("pop empty", lambda: [].pop())
l.remove(7)
print(l)
check("remove missing", lambda: l.remove(7))
l.reverse()
c = l.copy()
c.append("new")
print(l, c, l is c)
c.clear()
print(c, len(c), bool(c), bool(l))
print(l[0], l[-1], l[1], l[True])
check("l[5]", lambda: l[5])
check("l[-6]", lambda: l[-6])
check("l['a']", lambda: l["a"])
l[0] = "first"
l[-1] = "last"
del l[1]
print(l)
print([1, 2] + [3], [1, 2] * 2, 2 * [0], [1] * 0, [1] * -3, [] + [])
check("[1] + (2,)", lambda: [1] + (2,))
check("[1] + 'a'", lambda: [1] + "a")
m = [0]
m *= 3
print(m)
a = [1, 2]
b = a
a += [3]
print(b, a is b)
print([1, 2] < [1, 3], [1, 2] < [1, 2, 0], [2] > [1, 9], [1, 2] == [1, 2], [1] == (1,), [1] != (1,), [[1]] < [[2]])
check("[1] < (1,)", lambda: [1] < (1,))
check("[1] < ['a']", lambda: [1] < ["a"])
print(3 in [1, 2, 3], "x" not in ["x"], [1] in [[1]], None in [])
check("hash([])", lambda: hash([]))
x = [1, 2, 3]
x.append(x[:])
print(x)
n = []
for i in range(100):
    n.append(i * i)
print(len(n), n[50], n[-1])
total = 0
for v in n:
    total += v
print(total)
