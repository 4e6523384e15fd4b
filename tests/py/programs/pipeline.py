# A generator pipeline over sensor-style records: parse, filter, window, aggregate; with send(),
# yield from, early close and an exception thrown into a stage.
LOG = """\
t=0 temp=21 hum=40
t=1 temp=22 hum=41
bad line
t=2 temp=-99 hum=0
t=3 temp=24 hum=45
t=4 temp=25 hum=47
t=5 temp=23 hum=44
t=6 temp=26 hum=50
"""


def lines(text):
    for line in text.splitlines():
        yield line


def parse(source):
    for line in source:
        fields = {}
        for part in line.split():
            key, sep, value = part.partition("=")
            if sep:
                fields[key] = int(value)
        if len(fields) == 3:
            yield fields
        else:
            print("skip:", repr(line))


def valid(records):
    for r in records:
        if -40 <= r["temp"] <= 60:
            yield r


def window(items, n):
    buf = []
    for item in items:
        buf.append(item)
        if len(buf) > n:
            buf.pop(0)
        if len(buf) == n:
            yield tuple(buf)


def averages(windows, field):
    for w in windows:
        values = [r[field] for r in w]
        yield w[-1]["t"], sum(values) * 10 // len(values)


for t, avg in averages(window(valid(parse(lines(LOG))), 3), "temp"):
    print("t=%d avg=%d.%d" % (t, avg // 10, avg % 10))


def chain(*sources):
    for s in sources:
        yield from s


def take(n, it):
    for i, x in enumerate(it):
        if i >= n:
            return
        yield x


def naturals():
    n = 0
    while True:
        yield n
        n += 1


print(list(take(5, (x * x for x in naturals() if x % 2))), list(chain("ab", range(3), (9,))))


def running_mean():
    total = 0
    count = 0
    mean = None
    while True:
        value = yield mean
        if value is None:
            break
        total += value
        count += 1
        mean = total // count
    return count


acc = running_mean()
next(acc)
print([acc.send(v) for v in (10, 20, 60, 30)])
try:
    acc.send(None)
except StopIteration as e:
    print("finished after", e.value)


def guarded(items):
    try:
        for x in items:
            try:
                yield x
            except ValueError as e:
                print("stage saw", e)
                yield -1
    finally:
        print("cleanup")


g = guarded([1, 2, 3])
print(next(g), g.throw(ValueError("bad value")), next(g))
g.close()
print(sum(x for x in guarded(range(4))))


def delegate():
    result = yield from running_mean()
    yield "count=%d" % result


d = delegate()
next(d)
d.send(4)
d.send(8)
print(d.send(None))
print(sorted(set(r["hum"] // 10 for r in valid(parse(lines(LOG))))), max(r["temp"] for r in valid(parse(lines(LOG)))))
