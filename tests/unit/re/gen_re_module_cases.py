#!/usr/bin/env python3
"""Writes re_module_cases.inc, expected results of `re` module calls, from the host Python.

Each case is a module-level call `re.<func>(*args, **kwargs)`, optionally followed by a method call
on its result, and the repr of the final value (or the exception class raised). Text patterns get
re.ASCII, as the module's \\d \\w \\s and case folding are ASCII-only; re.error is ValueError in
the module, and the reprs of compiled patterns leave out the ASCII flag Python then shows.

Argument encoding for the C++ table: ('s', text), ('b', bytes), ('i', int), ('n',) for None, and
('f',) for the callable  lambda m: "<" + m.group(0) + ">".

Run from this directory after changing the list:  python3 gen_re_module_cases.py > re_module_cases.inc
Generated with Python 3.11.
"""
import re
import sys

S = lambda t: ("s", t)
B = lambda t: ("b", t)
I = lambda n: ("i", n)
N = ("n",)
F = ("f",)

# (function, args, kwargs, method, method args)
CASES = [
    # search / match / fullmatch and match objects
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, None, []),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "group", []),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "group", [I(2)]),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "group", [I(2), I(1), I(0)]),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "groups", []),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "span", [I(2)]),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "start", []),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "end", [I(1)]),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "group", [I(3)]),
    ("search", [S(r"(\d+)-(\d+)"), S("tel 012-345 x")], {}, "group", [S("x")]),
    ("search", [S(r"(?P<k>\w+)=(?P<v>\w*)(;)?"), S("a key=val")], {}, "groupdict", []),
    ("search", [S(r"(?P<k>\w+)=(?P<v>\w*)(;)?"), S("a key=val")], {}, "group", [S("v"), S("k")]),
    ("search", [S(r"(?P<k>\w+)=(?P<v>\w*)(;)?"), S("a key=val")], {}, "groups", []),
    ("search", [S(r"(?P<k>\w+)=(?P<v>\w*)(;)?"), S("a key=val")], {}, "groups", [S("-")]),
    ("search", [S(r"(a)(x)?"), S("ab")], {}, "groupdict", [I(0)]),
    ("search", [S(r"(a)(x)?"), S("ab")], {}, "span", [I(2)]),
    ("search", [S(r"(a)(x)?"), S("ab")], {}, "start", [I(2)]),
    ("search", [S("x"), S("abc")], {}, None, []),
    ("match", [S("b"), S("abc")], {}, None, []),
    ("match", [S("ab"), S("abc")], {}, None, []),
    ("fullmatch", [S("ab"), S("abc")], {}, None, []),
    ("fullmatch", [S("a|ab|abc"), S("abc")], {}, None, []),
    ("search", [S("HELLO"), S("say hello")], {"flags": I(2)}, None, []),
    ("search", [S("^b"), S("a\nb")], {}, None, []),
    ("search", [S("^b"), S("a\nb"), I(8)], {}, "span", []),
    ("search", [S("a.b"), S("a\nb"), I(16)], {}, "group", []),
    ("search", [S("\u00e9(.)"), S("caf\u00e9s \u00e9t\u00e9")], {}, "span", []),
    ("search", [S("\u00e9(.)"), S("caf\u00e9s \u00e9t\u00e9")], {}, "group", [I(1)]),
    ("search", [S("t(.)"), S("\u00e9t\u00e9")], {}, None, []),
    ("search", [B(rb"(\d+)"), B(b"ab 42")], {}, "group", [I(1)]),
    ("search", [B(rb"(\d+)"), B(b"ab 42")], {}, "span", []),
    ("search", [B(rb"\d"), S("1")], {}, None, []),
    ("search", [S(r"\d"), B(b"1")], {}, None, []),
    ("search", [S("(a"), S("a")], {}, None, []),
    ("search", [S("a{2,1}"), S("a")], {}, None, []),
    ("search", [I(5), S("a")], {}, None, []),
    ("match", [S("(a)(b)"), S("abc")], {}, "lastindex", None),
    ("match", [S("((a)b)"), S("abc")], {}, "lastindex", None),
    ("match", [S("x?"), S("abc")], {}, "lastindex", None),
    ("match", [S("a"), S("abc")], {}, "string", None),
    ("match", [S("a"), S("abc")], {}, "pos", None),
    ("match", [S("a"), S("abc")], {}, "endpos", None),
    # compile and pattern objects
    ("compile", [S(r"\d+")], {}, None, []),
    ("compile", [S("ab"), I(2 | 8)], {}, None, []),
    ("compile", [B(b"ab")], {}, None, []),
    ("compile", [S("(a)(?P<n>b)")], {}, "groups", None),
    ("compile", [S("(a)(?P<n>b)")], {}, "pattern", None),
    ("compile", [S("(?i)a")], {}, "flags", None),
    ("compile", [B(b"a")], {}, "flags", None),
    ("compile", [S(r"\d+")], {}, "search", [S("ab 123 4")]),
    ("compile", [S(r"\d+")], {}, "search", [S("ab 123 4"), I(6)]),
    ("compile", [S(r"\d+")], {}, "search", [S("ab 123 4"), I(3), I(5)]),
    ("compile", [S(r"\d+")], {}, "match", [S("ab 123 4"), I(3)]),
    ("compile", [S(r"^\d+")], {}, "match", [S("ab 123 4"), I(3)]),
    ("compile", [S(r"\d+$")], {}, "search", [S("ab 123 4"), I(0), I(6)]),
    ("compile", [S(r"\d+")], {}, "fullmatch", [S("ab 123 4"), I(3), I(6)]),
    ("compile", [S("\u00e9+")], {}, "search", [S("\u00e9\u00e9x\u00e9"), I(2)]),
    ("compile", [S(r"\w")], {}, "findall", [S("abcdef"), I(2), I(4)]),
    ("compile", [S(",")], {}, "split", [S("a,b,c,d"), I(2)]),
    ("compile", [S("o")], {}, "sub", [S("0"), S("foo boo"), I(3)]),
    ("compile", [S("o")], {}, "subn", [S("0"), S("foo boo")]),
    # sub / subn
    ("sub", [S(r"(\w+)@(\w+)"), S(r"\2 at \1"), S("mail me@host now")], {}, None, []),
    ("sub", [S(r"(?P<a>\d)"), S(r"<\g<a>\g<1>\g<0>>"), S("x1y2")], {}, None, []),
    ("sub", [S("x*"), S("-"), S("abxd")], {}, None, []),
    ("sub", [S(""), S("-"), S("abc")], {}, None, []),
    ("sub", [S("a|(b)"), S(r"[\1]"), S("abc")], {}, None, []),
    ("sub", [S("a"), S(r"\n\t\\\-"), S("ba")], {}, None, []),
    ("sub", [S("a"), S(r"\101\0"), S("ba")], {}, None, []),
    ("sub", [S("a"), S(r"\q"), S("ba")], {}, None, []),
    ("sub", [S("a"), S(r"\2"), S("ba")], {}, None, []),
    ("sub", [S("(a)"), S(r"\g<x>"), S("ba")], {}, None, []),
    ("sub", [S("a"), S("\\"), S("ba")], {}, None, []),
    ("sub", [S("b"), S(r"\g<0"), S("ba")], {}, None, []),
    ("sub", [S("a"), S("x"), S("aaaa")], {"count": I(2)}, None, []),
    ("sub", [S(r"\d+"), F, S("a1b22c")], {}, None, []),
    ("sub", [S("\u00e9"), S("e"), S("\u00e9t\u00e9")], {}, None, []),
    ("sub", [B(b"a"), B(b"\\x"), B(b"bab")], {}, None, []),
    ("sub", [B(b"a+"), B(b"-"), B(b"baab")], {}, None, []),
    ("sub", [B(b"a"), S("-"), B(b"bab")], {}, None, []),
    ("subn", [S("a"), S("x"), S("banana")], {}, None, []),
    ("subn", [S("z"), S("x"), S("banana")], {}, None, []),
    ("subn", [S("a"), S("x"), S("banana")], {"count": I(-1)}, None, []),
    ("split", [S(","), S("a,b,c")], {"maxsplit": I(-1)}, None, []),
    # split
    ("split", [S(r"\s*,\s*"), S("a , b,c ,d")], {}, None, []),
    ("split", [S(r"(,)"), S("a,b,c")], {}, None, []),
    ("split", [S(r"(,)|(;)"), S("a,b;c")], {}, None, []),
    ("split", [S(","), S("a,b,c")], {"maxsplit": I(1)}, None, []),
    ("split", [S("x*"), S("axbc")], {}, None, []),
    ("split", [S(""), S("abc")], {}, None, []),
    ("split", [S(","), S("")], {}, None, []),
    ("split", [S("a"), S("a")], {}, None, []),
    ("split", [B(b","), B(b"1,2")], {}, None, []),
    # findall
    ("findall", [S(r"\d+"), S("a1 b22 c333")], {}, None, []),
    ("findall", [S(r"(\w)=(\d)?"), S("a=1 b= c=3")], {}, None, []),
    ("findall", [S(r"(\w)\d"), S("a1 b2")], {}, None, []),
    ("findall", [S("x*"), S("axxb")], {}, None, []),
    ("findall", [S("[aeiou]"), S("rhythm")], {}, None, []),
    ("findall", [B(rb"\w+"), B(b"ab cd")], {}, None, []),
    # finditer (collected into a list) and expand
    ("finditer", [S(r"\d+"), S("a1 b22 c333")], {}, "*", []),
    ("finditer", [S("x*"), S("axxb")], {}, "*", []),
    ("compile", [S(r"\w")], {}, "finditer*", [S("abcdef"), I(2), I(4)]),
    ("finditer", [S("a"), B(b"a")], {}, "*", []),
    ("search", [S(r"(\w+)-(?P<n>\d)"), S("x ab-3")], {}, "expand", [S(r"\2:\g<n>:\1\n")]),
    ("search", [S(r"(\w+)"), S("ab")], {}, "expand", [S(r"\3")]),
    # escape and flags
    ("escape", [S("a.b*c (1+2)_x-y")], {}, None, []),
    ("escape", [B(b"a.b")], {}, None, []),
    ("search", [S("(?i)ab"), S("xAB")], {}, "group", []),
    ("search", [S("A"), S("xa")], {"flags": I(2)}, "span", []),
    # argument errors
    ("search", [S("a")], {}, None, []),
    ("search", [S("a"), S("a")], {"bogus": I(1)}, None, []),
    ("search", [S("a"), S("a")], {"pattern": S("b")}, None, []),
    ("compile", [S("a"), I(0), I(0)], {}, None, []),
]


def py_value(arg):
    kind = arg[0]
    if kind == "f":
        return lambda m: "<" + m.group(0) + ">"
    if kind == "n":
        return None
    return arg[1]


def with_ascii(func, args, kwargs):
    """Text patterns are compiled with re.ASCII."""
    flags_index = {"compile": 1, "search": 2, "match": 2, "fullmatch": 2, "findall": 2, "split": 3, "sub": 4, "subn": 4}
    if func not in flags_index or not args or not isinstance(args[0], str):
        return args, kwargs
    idx = flags_index[func]
    if "flags" in kwargs:
        return args, dict(kwargs, flags=kwargs["flags"] | re.ASCII)
    if len(args) > idx:
        args = list(args)
        if isinstance(args[idx], int):
            args[idx] |= re.ASCII
        return args, kwargs
    return args, dict(kwargs, flags=re.ASCII)


def result(func, args, kwargs, method, margs):
    args = [py_value(a) for a in args]
    kwargs = {k: py_value(v) for k, v in kwargs.items()}
    try:
        # The flags attribute is compared as Python reports it without re.ASCII.
        a2, k2 = (args, kwargs) if method == "flags" else with_ascii(func, args, kwargs)
        value = getattr(re, func)(*a2, **k2)
        if method == "*":
            value = list(value)
        elif method == "finditer*":
            value = [m.span() for m in value.finditer(*[py_value(a) for a in margs])]
        elif method is not None:
            value = getattr(value, method)
            if margs is not None:
                value = value(*[py_value(a) for a in margs])
    except re.error:
        return "!ValueError"
    except Exception as e:  # noqa: BLE001 -- the class is the expected result
        return "!" + type(e).__name__
    text = repr(value)
    return text.replace(", re.ASCII", "").replace("re.ASCII|", "").replace("|re.ASCII", "")


def c_bytes(data):
    out = []
    for b in data:
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127 and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def c_arg(arg):
    kind = arg[0]
    if kind == "s":
        data = arg[1].encode()
        return "{'s', %s, %d, 0}" % (c_bytes(data), len(data))
    if kind == "b":
        return "{'b', %s, %d, 0}" % (c_bytes(arg[1]), len(arg[1]))
    if kind == "i":
        return "{'i', nullptr, 0, %d}" % arg[1]
    return "{'%s', nullptr, 0, 0}" % kind


def main():
    out = sys.stdout
    out.write("// Generated by tests/unit/re/gen_re_module_cases.py from the host Python's re module; do not edit.\n")
    out.write("// Fields: function, arguments, keyword arguments, method (or attribute when has_call is false),\n")
    out.write("// has_call, method arguments, expected repr (\"!Name\" for an exception of that class).\n")
    for func, args, kwargs, method, margs in CASES:
        expected = result(func, args, kwargs, method, margs)
        out.write('{"%s", {%s}, {%s}, %s, %s, {%s}, %s},\n' % (
            func,
            ", ".join(c_arg(a) for a in args),
            ", ".join('{"%s", %s}' % (k, c_arg(v)) for k, v in kwargs.items()),
            '"%s"' % method if method else "nullptr",
            "false" if margs is None else "true",
            ", ".join(c_arg(a) for a in (margs or [])),
            c_bytes(expected.encode())))
    sys.stderr.write("%d cases\n" % len(CASES))


if __name__ == "__main__":
    main()
