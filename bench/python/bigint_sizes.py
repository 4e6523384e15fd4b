# Big integers of a few thousand digits: balanced products (the split multiplication), long
# divisions with long quotients, and decimal text both ways (kept below 4300 digits, python3's
# default limit for that).
x = 3 ** 20000 + 12345
y = 7 ** 14000 + 67890
for _ in range(30):
    p = x * y
    q, r = divmod(p + 1, y)
    assert q == x and r == 1
z = 3 ** 8000 + 1
total = 0
for k in range(40):
    s = str(z + k)
    total += int(s[-30:]) + len(s)
print(total, p % 1000003, (x * x) % 999983, int(s) % 99991)
