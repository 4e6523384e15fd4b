# Conway's game of life on an unbounded board kept as a set of live (x, y) cells.
def step(live):
    counts = {}
    for (x, y) in live:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if dx or dy:
                    c = (x + dx, y + dy)
                    counts[c] = counts.get(c, 0) + 1
    new = set()
    for c, n in counts.items():
        if n == 3 or (n == 2 and c in live):
            new.add(c)
    return new

# R-pentomino plus a glider gun-ish seed pattern, spread over the board
live = set()
for ox, oy in ((0, 0), (40, 10), (-30, 25), (15, -35)):
    for x, y in ((1, 0), (2, 0), (0, 1), (1, 1), (1, 2)):
        live.add((ox + x, oy + y))
history = []
for gen in range(600):
    live = step(live)
    history.append(len(live))
xs = [x for x, _ in live]
ys = [y for _, y in live]
print(len(live), min(xs), max(xs), min(ys), max(ys))
print(history[::60])
