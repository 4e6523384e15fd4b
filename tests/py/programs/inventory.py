# A small inventory system built on the collection types: a Counter-like class derived from dict,
# a stack derived from list, named tuples for records, dict and set comprehensions, an LRU cache on
# OrderedDict and a breadth-first search over a deque.
from collections import OrderedDict, deque, namedtuple

Item = namedtuple("Item", ["sku", "name", "price_cents", "tags"])


class Tally(dict):
    def add(self, key, n=1):
        self[key] = self.get(key, 0) + n
        return self

    def most_common(self, k):
        return sorted(self.items(), key=lambda kv: (-kv[1], kv[0]))[:k]

    def total(self):
        return sum(self.values())


class UndoStack(list):
    def push(self, action):
        self.append(action)

    def undo(self):
        if not self:
            raise IndexError("nothing to undo")
        return self.pop()


catalog = [
    Item("A1", "bolt", 25, ("metal", "small")),
    Item("A2", "nut", 10, ("metal", "small")),
    Item("B1", "gear", 1250, ("metal",)),
    Item("C1", "belt", 799, ("rubber",)),
    Item("C2", "seal", 120, ("rubber", "small")),
]
by_sku = {it.sku: it for it in catalog}
tags = sorted({t for it in catalog for t in it.tags})
per_tag = {t: sorted(it.name for it in catalog if t in it.tags) for t in tags}
print(tags)
print(sorted(per_tag.items()))
print({k: v.price_cents for k, v in by_sku.items() if v.price_cents > 100} == {"B1": 1250, "C1": 799, "C2": 120})

stock = Tally()
history = UndoStack()
orders = [("A1", 100), ("A2", 250), ("B1", 4), ("A1", -30), ("C2", 12), ("Z9", 1), ("C1", 3), ("A2", -50)]
for sku, qty in orders:
    if sku not in by_sku:
        print("unknown sku", sku)
        continue
    stock.add(sku, qty)
    history.push((sku, qty))
print(stock.most_common(3), stock.total(), len(history), isinstance(stock, dict), isinstance(history, list))
sku, qty = history.undo()
stock.add(sku, -qty)
print("undid", sku, qty, "->", stock["A2"], len(history))
value = sum(by_sku[s].price_cents * n for s, n in stock.items())
print("stock value %d.%02d" % divmod(value, 100))
report = ["%-4s %-5s %5d %9s" % (s, by_sku[s].name, n, "%d.%02d" % divmod(by_sku[s].price_cents * n, 100))
          for s, n in sorted(stock.items())]
print("\n".join(report))
try:
    UndoStack().undo()
except IndexError as e:
    print("IndexError:", e)


class LRU:
    def __init__(self, size):
        self.size = size
        self.data = OrderedDict()
        self.hits = self.misses = 0

    def get(self, key, compute):
        if key in self.data:
            self.hits += 1
            self.data.move_to_end(key)
            return self.data[key]
        self.misses += 1
        value = compute(key)
        self.data[key] = value
        if len(self.data) > self.size:
            self.data.popitem(last=False)
        return value


cache = LRU(3)
prices = [cache.get(s, lambda k: by_sku[k].price_cents) for s in "A1 A2 A1 B1 C1 A2 C2 A1".split()]
print(prices, cache.hits, cache.misses, list(cache.data))

# parts needed to build each assembly, breadth first
needs = {"robot": ["arm", "base"], "arm": ["gear", "bolt"], "base": ["bolt", "nut", "belt"], "gear": [],
         "bolt": [], "nut": [], "belt": ["seal"], "seal": []}
seen, queue, order = {"robot"}, deque(["robot"]), []
while queue:
    part = queue.popleft()
    order.append(part)
    for sub in needs[part]:
        if sub not in seen:
            seen.add(sub)
            queue.append(sub)
print(" > ".join(order))
leaves = [p for p in order if not needs[p]]
print(leaves, len(leaves), max(leaves, key=len), min(order))
