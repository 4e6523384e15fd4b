# list(), sorted() and tuple() of a text take its characters: ASCII, two-, three- and four-byte
# characters, the empty text, long heap texts, str subclasses, and the characters equal to the
# one-character strings made by indexing.
class S(str):
    pass


texts = ["", "a", "word", "añb", "€uro", "x😀y😀", "mixed é€😀 text" * 3, S("sub"), "z" * 300]
for t in texts:
    chars = list(t)
    print(len(chars), chars[:8], sorted(t)[:5], tuple(t)[-2:], chars == [t[i] for i in range(len(t))])
print("".join(sorted("anagrams")), "".join(list("€😀")[::-1]), [c for c in list("ab") if c in "b"])
big = "".join(chr(0x61 + i % 26) for i in range(1000))
print(sorted(big)[::250], len(set(list(big))))
