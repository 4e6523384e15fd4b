# Cooperative tasks as generators driven by a round-robin scheduler, with send() and yield from.
def worker(name, n, log):
    total = 0
    for i in range(n):
        got = yield i
        if got is not None:
            total += got
    log.append((name, total))
    return total

def relay(inner):
    result = yield from inner
    return result * 2

def averager():
    total = 0
    count = 0
    avg = None
    while True:
        v = yield avg
        total += v
        count += 1
        avg = total * 100 // count

def run(tasks):
    queue = []
    for t in tasks:
        next(t)
        queue.append(t)
    results = []
    tick = 0
    while queue:
        t = queue.pop(0)
        try:
            t.send(tick)
            queue.append(t)
        except StopIteration as e:
            results.append(e.value)
        tick += 1
    return results, tick

log = []
tasks = [worker("w%d" % i, 90000 + 4500 * i, log) for i in range(20)]
tasks += [relay(worker("r%d" % i, 135000, log)) for i in range(10)]
res, ticks = run(tasks)
print(ticks, sum(res), len(log), sorted(log)[:3])
a = averager()
next(a)
last = 0
for i in range(1800000):
    last = a.send(i % 100)
print(last)
