# Sorting records by key functions, several fields, reversed, and with stability-independent ties.
def records(n):
    out = []
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x % 1000, "n%05d" % (x % 50000), i))
    return out

data = records(210000)
checks = []
a = sorted(data)
checks.append(a[0][2] + a[-1][2])
b = sorted(data, key=lambda r: r[1])
checks.append(b[100][1])
c = sorted(data, key=lambda r: (-r[0], r[2]))
checks.append(c[5])
d = sorted(data, key=lambda r: r[2] % 97, reverse=True)
checks.append(sum(r[2] % 97 for r in d[:1000]))
words = [r[1] for r in data]
words.sort(key=len)
checks.append(len(words[-1]) + len(words[0]))
nums = [r[0] * 1000 + r[2] % 1000 for r in data]
nums.sort(reverse=True)
checks.append(nums[:3])
print(checks)
