#!/usr/bin/env python3
"""Writes re_cases.inc, the table of expected results for the regular-expression engine tests.

Each case is a pattern, compile flags and a subject; for every mode (search, match, fullmatch) the
table holds what the host Python's `re` module answers: no match, or the byte span of every group.
Patterns that Python rejects are recorded as compile errors.

The cases are a hand-written list plus random patterns drawn from a small grammar of the syntax both
engines share, with a fixed seed so the output is reproducible. Text patterns are compiled with
re.ASCII, because the engine's \\d \\w \\s and case folding are ASCII-only.

Run from this directory after changing the lists:  python3 gen_re_cases.py > re_cases.inc
The table was generated with Python 3.11.
"""
import random
import re
import sys

FLAG_NAMES = {re.I: "RE_FLAG_IGNORECASE", re.M: "RE_FLAG_MULTILINE", re.S: "RE_FLAG_DOTALL"}

# (pattern, flags, subjects). Patterns are text unless given as bytes.
HAND = [
    # Literals and escapes.
    ("abc", 0, ["abc", "xabcx", "ab", "", "aabc"]),
    ("a.c", 0, ["abc", "a\nc", "ac", "a\u00e9c"]),
    ("a.c", re.S, ["a\nc", "abc"]),
    ("\\n\\t\\r\\f\\v\\a", 0, ["\n\t\r\f\v\a", "n"]),
    ("\\x41\\101\\0", 0, ["AA\0", "AA0"]),
    ("\\u00e9t\\u00e9", 0, ["\u00e9t\u00e9", "ete"]),
    ("\\U0001F600+", 0, ["x\U0001F600\U0001F600y"]),
    ("\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\", 0, [".*+?()[]{}|^$\\"]),
    ("\u00e9+", 0, ["caf\u00e9\u00e9", "cafe"]),
    ("caf.", 0, ["caf\u00e9!"]),
    # Classes.
    ("[abc]+", 0, ["xxbcay", "d"]),
    ("[^abc]+", 0, ["abxyzc", "abc", "a\nb"]),
    ("[a-z0-9_]+", 0, ["--foo_42--", "--"]),
    ("[]a]+", 0, ["]a]b"]),
    ("[^]a]+", 0, ["]ab]"]),
    ("[a-]+", 0, ["-a-b"]),
    ("[-a]+", 0, ["b-a-"]),
    ("[\\d.]+", 0, ["v1.25b"]),
    ("[\\D]+", 0, ["12ab3"]),
    ("[\\w\\s]+", 0, ["!a b_c\td!"]),
    ("[^\\W\\d]+", 0, ["12abc_3"]),
    ("[\\]\\\\]+", 0, ["a]\\]b"]),
    ("[\\x41-\\x43]+", 0, ["ZABCD"]),
    ("[\\b]", 0, ["a\bb"]),
    ("[\u00e0-\u00ff]+", 0, ["abc\u00e9\u00e8z"]),
    ("[^\u00e9]", 0, ["\u00e9\u00e8"]),
    ("[.]", 0, ["a.b"]),
    ("[a-cx-z]+", re.I, ["QAbCXzQ"]),
    ("[^a-c]+", re.I, ["AbDeF"]),
    ("\\d+", 0, ["abc 1234 5", "no digits"]),
    ("\\D+", 0, ["12ab34"]),
    ("\\w+", 0, ["  hello_world1 !"]),
    ("\\W+", 0, ["ab, cd"]),
    ("\\s+", 0, ["a \t\n\r\f\vb"]),
    ("\\S+", 0, ["  ab  "]),
    # Anchors.
    ("^abc", 0, ["abc", "xabc", "x\nabc"]),
    ("^abc", re.M, ["x\nabc", "abc"]),
    ("abc$", 0, ["abc", "abc\n", "abc\nx", "abcx"]),
    ("abc$", re.M, ["abc\nx", "abcx"]),
    ("^$", 0, ["", "\n", "a"]),
    ("^$", re.M, ["a\n\nb", "a\nb"]),
    ("\\Aab", re.M, ["ab", "x\nab"]),
    ("ab\\Z", 0, ["ab", "ab\n"]),
    ("\\bfoo\\b", 0, ["foo", "a foo.", "foobar", "barfoo"]),
    ("\\Boo\\B", 0, ["foo", "food", "oo"]),
    ("\\b", 0, ["", "   ", "a"]),
    ("x*\\b", 0, ["  xx "]),
    ("$", 0, ["abc", "abc\n"]),
    ("^", re.M, ["\nab"]),
    # Groups.
    ("(a)(b)(c)", 0, ["abc"]),
    ("(a(b(c)))", 0, ["xabcx"]),
    ("(?:ab)+", 0, ["ababab", "aba"]),
    ("(?P<first>\\w+) (?P<last>\\w+)", 0, ["Jane Doe", "X"]),
    ("(a)|(b)", 0, ["b", "a", "c"]),
    ("(a|b)*c", 0, ["abbac", "abab"]),
    ("(a*)*b", 0, ["aab", "b", "c"]),
    ("(a*)+b", 0, ["aab", "b"]),
    ("(a|)+b", 0, ["aab", "b"]),
    ("(a?)+?b", 0, ["aab"]),
    ("(?:a|(b))+", 0, ["abab", "aba"]),
    ("((a)|b)+", 0, ["ab", "ba"]),
    ("(a)?b", 0, ["b", "ab"]),
    ("()", 0, ["", "a"]),
    ("(?:)", 0, ["a"]),
    ("(?:)*a", 0, ["a"]),
    ("()*a", 0, ["ba"]),
    ("(\\w*?){1,2}", 0, ["xbbaac"]),
    ("(a?){2,3}?b", 0, ["aab", "b"]),
    ("(?:a?b?){3,}c", 0, ["abc", "c"]),
    ("(|a)*", 0, ["aa"]),
    ("(a|ab)(c|bcd)(d*)", 0, ["abcd"]),
    ("(?#comment)ab", 0, ["xab"]),
    # Alternation.
    ("cat|dog", 0, ["hotdog", "cats", "cow"]),
    ("a|b|c|d", 0, ["xxd"]),
    ("|a", 0, ["a"]),
    ("a|", 0, ["a", "b"]),
    ("ab|a", 0, ["ab", "a"]),
    ("(a|ab)c", 0, ["abc"]),
    ("x(?:a|b|)y", 0, ["xy", "xay", "xcy"]),
    # Repetition.
    ("a*", 0, ["", "aaa", "baaa"]),
    ("a+", 0, ["", "baaa"]),
    ("a?", 0, ["", "a", "aa"]),
    ("a*?", 0, ["aaa"]),
    ("a+?", 0, ["aaa"]),
    ("a??b", 0, ["ab", "b"]),
    ("a{3}", 0, ["aa", "aaaa"]),
    ("a{2,}", 0, ["a", "aaaaa"]),
    ("a{,2}", 0, ["aaaa"]),
    ("a{2,3}", 0, ["a", "aaaa"]),
    ("a{2,3}?", 0, ["aaaa"]),
    ("a{0}b", 0, ["ab", "b"]),
    ("a{,}", 0, ["aaa"]),
    ("a{", 0, ["a{", "a"]),
    ("a{x}", 0, ["a{x}"]),
    ("a{1,x}", 0, ["a{1,x}"]),
    ("{", 0, ["{"]),
    ("x{}", 0, ["x{}"]),
    ("(ab){2}", 0, ["ababab", "ab"]),
    ("(ab){1,2}?c", 0, ["ababc"]),
    ("(?:a|b){2,3}", 0, ["abab", "a"]),
    ("(a|b){0,1}c", 0, ["bc", "c"]),
    ("(a){0}", 0, ["a"]),
    ("(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})", 0, ["ip 192.168.1.254 ok", "1.2.3"]),
    (".*foo", 0, ["xfooyfoo", "xfo"]),
    (".*?foo", 0, ["xfooyfoo"]),
    ("<.*>", 0, ["<a><b>"]),
    ("<.*?>", 0, ["<a><b>"]),
    ("[^>]*>", 0, ["abc>def>"]),
    (".+", 0, ["ab\ncd"]),
    (".+", re.S, ["ab\ncd"]),
    ("x.*y", 0, ["x\u00e9\u00e8y"]),
    ("\u00e9{2}", 0, ["\u00e9\u00e9\u00e9"]),
    ("[\u00e8\u00e9]+?\u00e8", 0, ["\u00e9\u00e9\u00e8"]),
    ("(.)*", 0, ["ab\u00e9"]),
    # Backreferences.
    ("(a+)b\\1", 0, ["aabaa", "aaba", "ab"]),
    ("(\\w)\\1", 0, ["abccd"]),
    ("(?P<q>['\"]).*?(?P=q)", 0, ["say 'hi' \"x\""]),
    ("(a)|b\\1", 0, ["ba"]),
    ("(a)?\\1", 0, ["aa", "b"]),
    ("(a)b\\1", re.I, ["aBA"]),
    ("\\1", 0, ["x"]),
    ("(a)\\2", 0, ["aa"]),
    ("(a\\1)", 0, ["aa"]),
    # Case-insensitive.
    ("hello", re.I, ["HeLLo World", "help"]),
    ("[a-z]+", re.I, ["ABC def"]),
    ("\u00e9", re.I, ["\u00c9\u00e9"]),
    ("(?i)abc", 0, ["ABC"]),
    ("(?m)^b", 0, ["a\nb"]),
    ("(?s).", 0, ["\n"]),
    ("(?i:a)b", 0, ["Ab", "AB"]),
    ("a(?-i:b)", re.I, ["AB", "Ab"]),
    ("(?i)(?m)^x", 0, ["a\nX"]),
    ("a(?i)b", 0, ["ab"]),
    # Malformed patterns.
    ("(", 0, [""]),
    ("a)", 0, [""]),
    ("(?P<1a>x)", 0, [""]),
    ("(?P<n>a)(?P<n>b)", 0, [""]),
    ("(?P=zz)", 0, [""]),
    ("*a", 0, [""]),
    ("a**", 0, [""]),
    ("a{2}{3}", 0, [""]),
    ("a{3,2}", 0, [""]),
    ("[abc", 0, [""]),
    ("[z-a]", 0, [""]),
    ("[\\d-z]", 0, [""]),
    ("\\q", 0, [""]),
    ("\\", 0, [""]),
    ("\\x4", 0, [""]),
    ("^*", 0, [""]),
    ("\\b+", 0, [""]),
    ("(?z)", 0, [""]),
    ("a|*", 0, [""]),
    ("(*)", 0, [""]),
    ("\\400", 0, [""]),
    # Byte patterns.
    (b"\\x80+", 0, [b"a\x80\x80\xffb"]),
    (b"[\\x80-\\xff]+", 0, [b"ab\x90\xa0c"]),
    (b"\\W+", 0, [b"a\xff\x80b"]),
    (b"a.b", 0, [b"a\xffb"]),
    (b"[^a]", 0, [b"a\xe9"]),
    (b"\\u0041", 0, [b""]),
]

ATOMS = ["a", "b", "c", ".", "\\d", "\\w", "\\s", "\\W", "[ab]", "[^a]", "[a-c]", "x", "\\n", "\\b", "^", "$"]


def random_pattern(rng, depth=0):
    n = rng.randint(1, 4)
    parts = []
    for _ in range(n):
        r = rng.random()
        if r < 0.2 and depth < 3:
            inner = random_pattern(rng, depth + 1)
            kind = rng.choice(["(", "(?:", "(?P<g%d>" % rng.randint(0, 99)])
            atom = kind + inner + ")"
        elif r < 0.28 and depth < 3:
            atom = "(" + random_pattern(rng, depth + 1) + "|" + random_pattern(rng, depth + 1) + ")"
        else:
            atom = rng.choice(ATOMS)
        if atom not in ("^", "$", "\\b") and rng.random() < 0.4:
            atom += rng.choice(["*", "+", "?", "*?", "+?", "??", "{2}", "{1,2}", "{0,2}?", "{2,}"])
        parts.append(atom)
    if rng.random() < 0.1:
        parts.append("\\1")
    return "".join(parts)


def random_subject(rng):
    return "".join(rng.choice("aabbcx \n1") for _ in range(rng.randint(0, 10)))


def c_string(data):
    out = []
    for b in data:
        ch = chr(b)
        if ch == '"' or ch == "\\":
            out.append("\\" + ch)
        elif 32 <= b < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def byte_spans(m, subject, is_text):
    spans = []
    for g in range(m.re.groups + 1):
        s, e = m.span(g)
        if s < 0:
            spans += [-1, -1]
        elif is_text:
            spans += [len(subject[:s].encode()), len(subject[:e].encode())]
        else:
            spans += [s, e]
    return spans


def case_lines(pattern, flags, subject):
    is_text = isinstance(pattern, str)
    py_flags = flags | (re.ASCII if is_text else 0)
    pat_bytes = pattern.encode() if is_text else pattern
    subj = subject
    subj_bytes = subj.encode() if is_text else subj
    engine_flags = [FLAG_NAMES[f] for f in FLAG_NAMES if flags & f]
    if is_text:
        engine_flags.append("RE_FLAG_UTF8")
    fl = " | ".join(engine_flags) or "0"
    head = "{%s, %d, %s, %s, %d" % (c_string(pat_bytes), len(pat_bytes), fl, c_string(subj_bytes), len(subj_bytes))
    try:
        rx = re.compile(pattern, py_flags)
    except re.error:
        return [head + ", RE_MODE_SEARCH, -1, {}},"]
    lines = []
    for mode, fn in (("RE_MODE_SEARCH", rx.search), ("RE_MODE_MATCH", rx.match), ("RE_MODE_FULLMATCH", rx.fullmatch)):
        m = fn(subj)
        if m is None:
            lines.append(head + ", %s, 0, {}}," % mode)
        else:
            spans = ", ".join(str(v) for v in byte_spans(m, subj, is_text))
            lines.append(head + ", %s, 1, {%s}}," % (mode, spans))
    return lines


def main():
    rng = random.Random(20240611)
    out = sys.stdout
    out.write("// Generated by tests/unit/re/gen_re_cases.py from the host Python's re module; do not edit.\n")
    out.write("// Fields: pattern, length, flags, subject, length, mode, result (1 match, 0 none, -1 the pattern\n")
    out.write("// is rejected), then the byte span of each group (-1, -1 for a group that did not take part).\n")
    count = 0
    for pattern, flags, subjects in HAND:
        for subject in subjects:
            for line in case_lines(pattern, flags, subject):
                out.write(line + "\n")
                count += 1
    seen = set()
    while len(seen) < 700:
        pattern = random_pattern(rng)
        flags = rng.choice([0, 0, 0, re.I, re.M, re.S])
        try:
            re.compile(pattern, flags | re.ASCII)
        except re.error:
            continue
        if (pattern, flags) in seen:
            continue
        seen.add((pattern, flags))
        for _ in range(2):
            for line in case_lines(pattern, flags, random_subject(rng)):
                out.write(line + "\n")
                count += 1
    sys.stderr.write("%d cases\n" % count)


if __name__ == "__main__":
    main()
