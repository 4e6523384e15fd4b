# Recursion: Ackermann, tree building and walking, permutations, and the towers of Hanoi.
def ack(m, n):
    if m == 0:
        return n + 1
    if n == 0:
        return ack(m - 1, 1)
    return ack(m - 1, ack(m, n - 1))

def build(depth):
    if depth == 0:
        return None
    return (build(depth - 1), depth, build(depth - 1))

def walk(t):
    if t is None:
        return 0
    left, v, right = t
    return walk(left) + v + walk(right)

def perms(items):
    if len(items) <= 1:
        return [items]
    out = []
    for i in range(len(items)):
        for p in perms(items[:i] + items[i + 1:]):
            out.append([items[i]] + p)
    return out

def hanoi(n, a, b, c, moves):
    if n == 0:
        return
    hanoi(n - 1, a, c, b, moves)
    moves.append((a, c))
    hanoi(n - 1, b, a, c, moves)

print(ack(2, 300), ack(3, 6))
print(sum(walk(build(16)) for _ in range(24)))
ps = perms(list(range(8)))
print(len(ps), ps[20000])
moves = []
hanoi(19, "a", "b", "c", moves)
print(len(moves), moves[:3])
