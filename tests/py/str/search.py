# Searching texts for needles of two bytes and more (find, index, count, replace, split, partition,
# in): matches at the start, at the very end and past it, needles whose first byte turns up often
# without a match before (or without) the real one, overlapping candidates, str and bytes alike.
cases = [
    ("hello world", "wo"),
    ("hello world", "ld"),
    ("hello world", "lx"),
    ("hello world", "hello world"),
    ("hello world", "hello world!"),
    ("abababababc", "abc"),
    ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab"),
    ("aaaaaaaaab", "ab"),
    ("aaaaaaaaaab", "ab"),
    ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aab"),
    ("xaxaxaxaxaxaxaxaxaxaxaxaxaxaxaxay", "xay"),
    ("x" * 40 + "yx" * 3, "xy"),
    ("mississippi", "issi"),
    ("mississippi", "ssippi"),
    ("mississippi", "pi"),
    ("mississippi", "ppi!"),
    ("a\x00b\x00ab\x00", "b\x00"),
    ("éèéèé", "èé"),
    ("item0001|item0002|ite", "item"),
    ("", "ab"),
]
for hay, needle in cases:
    print(repr(needle), hay.find(needle), hay.rfind(needle), hay.count(needle), needle in hay,
          hay.find(needle, 3), hay.find(needle, 1, len(hay) - 1))
    print(" ", hay.replace(needle, "<>"), hay.split(needle), hay.partition(needle))
    try:
        print(" ", hay.index(needle))
    except ValueError as e:
        print(" ", "ValueError", e)
    b, nb = hay.encode(), needle.encode()
    print(" ", b.find(nb), b.count(nb), nb in b, b.replace(nb, b"."))
# long texts: every match found, the first byte common and the match rare
text = ("ab" * 50 + "abc") * 30
print(text.count("abc"), text.find("abc"), text.rfind("abc"), len(text.replace("abc", "")))
print(len(text.split("bab")), text.count("ba"), ("q" + text).find("qab"), text.find("qab"))
