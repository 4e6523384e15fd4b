# Counting n-queens placements with sets of attacked columns and diagonals, and a sudoku-like
# constraint solver over dicts of candidate sets.
def queens(n):
    count = 0
    def place(row, cols, d1, d2):
        nonlocal count
        if row == n:
            count += 1
            return
        for c in range(n):
            if c in cols or (row + c) in d1 or (row - c) in d2:
                continue
            cols.add(c)
            d1.add(row + c)
            d2.add(row - c)
            place(row + 1, cols, d1, d2)
            cols.remove(c)
            d1.remove(row + c)
            d2.remove(row - c)
    place(0, set(), set(), set())
    return count

def latin(n):
    # fill an n x n latin square by backtracking over candidate sets
    cand = {(r, c): set(range(n)) for r in range(n) for c in range(n)}
    grid = {}
    cells = sorted(cand)
    def solve(i):
        if i == len(cells):
            return True
        r, c = cells[i]
        for v in sorted(cand[(r, c)]):
            if any(grid.get((r, k)) == v for k in range(c)) or any(grid.get((k, c)) == v for k in range(r)):
                continue
            grid[(r, c)] = v
            if solve(i + 1):
                return True
            del grid[(r, c)]
        return False
    solve(0)
    return [grid[(0, c)] for c in range(n)], [grid[(r, 0)] for r in range(n)]

print([queens(n) for n in range(4, 12)], [queens(11) for _ in range(4)])
print(latin(9))
