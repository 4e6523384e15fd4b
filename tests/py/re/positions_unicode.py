# Character positions over text with multi-byte characters: pos and endpos going in, start, end,
# span, pos and endpos coming out of match, search, fullmatch, finditer and findall, for str and
# bytes subjects.
import re

text = "h\u00e9llo w\u00f6rld \u20ac42 \U0001f600x end"
word = re.compile(r"[^ ]+")
print(len(text))
for pos in (0, 1, 2, 3, 7, 9, 13, 14, 16, 19, 20, 21, 23, 40, -3):
    m = word.search(text, pos)
    print(pos, m and (m.group(), m.span(), m.start(), m.end(), m.pos, m.endpos))
    m = word.match(text, pos)
    print(" match", m and (m.group(), m.span(), m.pos, m.endpos))
for pos, endpos in ((0, 4), (1, 5), (8, 12), (14, 17), (3, 2), (0, 100), (19, 21)):
    m = word.search(text, pos, endpos)
    print(pos, endpos, m and (m.group(), m.span(), m.pos, m.endpos))
    m = re.compile(r"[^ ]*").fullmatch(text, pos, endpos)
    print(" full", m and (m.group(), m.span(), m.endpos))
print([m.span() for m in word.finditer(text)])
print([m.span() for m in word.finditer(text, 5)])
print(word.findall(text, 3, 20))
m = re.search(r"([^ \d])(\d+)", text)
print(m.span(1), m.span(2), m.start(2), m.end(1), m.pos, m.endpos)
# a long subject: positions far into it after many multi-byte characters
long_text = "\u00e9" * 500 + " abc " + "\u4e2d" * 300 + " def"
for m in word.finditer(long_text):
    print(len(m.group()), m.span())
print(word.search(long_text, 499).span(), word.search(long_text, 501).span(), word.match(long_text, 506).span())
# bytes subjects count bytes
bt = text.encode()
bword = re.compile(rb"[a-z0-9]+")
for pos in (0, 2, 8, 15, 22):
    m = bword.search(bt, pos)
    print(pos, m and (m.group(), m.span(), m.pos, m.endpos))
# the module-level functions report pos 0 and the whole length
m = re.search(r"\d+", text)
print(m.span(), m.pos, m.endpos)
# keyword arguments, and groups of multi-byte text
print(word.search(string=text, pos=7).span(), word.search(text, endpos=4).group(), word.match(text, pos=1).group())
for bad in ({"posx": 1}, {"string": "a"}):
    try:
        word.search(text, **bad)
    except TypeError:
        print("TypeError", sorted(bad))
m = re.search(r"(\S+) (w\S+) (\S*) (\S)(\S+)", text)
print(m.groups(), m.group(0, 2, 4), m.span(4), m.span(5))
