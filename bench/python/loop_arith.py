# Small-integer arithmetic and comparisons in nested loops.
total = 0
for i in range(8000):
    j = 0
    while j < 300:
        total = (total + i * j - (j >> 1)) % 1000003
        j += 1
print(total)
