# int(text) over short texts: plain digit strings (read without the parser's set-up) next to texts
# that only the number parser may accept or must reject. python3 gives the expected output.
cases = [
    "0", "7", "9", "00", "007", "10", "99", "123456789", "999999999", "000000001",
    "1234567890", "9999999999", "1073741823", "1073741824", "0000000000123",
    " 5", "5 ", "\t42\n", "+5", "-5", "-0", "+0", "1_0", "1_000",
    "", " ", "-", "+", "12a", "a12", "1.5", "1e3", "0x10", "0b1",
    "12\x00", "9" * 30, "-" + "9" * 30,
]
for text in cases:
    try:
        v = int(text)
        print(repr(text), v, type(v).__name__)
    except ValueError:
        print(repr(text), "ValueError")

# interned and heap strings alike, one character at a time
n = 2**200 - 1
s = str(n)
print(sum(int(c) for c in s), sum(int(s[i:i + 9]) for i in range(0, len(s), 9)))
print([int(c) for c in "0123456789"])
print(int(str(123456789) * 1), int("".join(["4", "2"])))

# a str subclass still converts through its own __int__ first
class Digits(str):
    def __int__(self):
        return 1000


print(int(Digits("5")))
