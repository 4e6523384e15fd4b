# An inventory ledger: dicts of dicts, tuples as composite keys, membership tests, updates and
# deletions with churn, and aggregate reports.
items = {}
stock = {}
moves = 0
x = 7
for step in range(600000):
    x = (x * 1103515245 + 12345) & 0x7FFFFFFF
    sku = "sku%d" % (x % 3000)
    store = (x >> 12) % 12
    key = (sku, store)
    qty = (x >> 5) % 20 - 8
    if sku not in items:
        items[sku] = {"name": sku.upper(), "price": x % 500, "sold": 0}
    cur = stock.get(key, 0) + qty
    if cur <= 0:
        if key in stock:
            del stock[key]
            items[sku]["sold"] += 1
    else:
        stock[key] = cur
    moves += 1
per_store = {}
for (sku, store), q in stock.items():
    per_store[store] = per_store.get(store, 0) + q * items[sku]["price"]
print(moves, len(items), len(stock))
print(sorted(per_store.items()))
print(sum(v["sold"] for v in items.values()))
