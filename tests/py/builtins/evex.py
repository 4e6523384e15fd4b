# compile, exec and eval: text and code objects, namespaces given and defaulted, restored after errors.

x = 10
print(eval("x + 1"), eval("[i * 2 for i in range(3)]"), eval(" 1 + 1 "), eval(b"2 * 3"), eval("y", {"y": 3}))
print(eval("a + b", {"a": 1}, {"b": 2}), eval("x", {"x": "given"}), eval("x", None, {"x": "local"}))

ns = {}
exec("z = 5\ndef f():\n    return z * 2\nw = f()", ns)
print(ns["z"], ns["w"], "z" in globals(), "w" in globals())
exec("made_by_exec = 1")
print(made_by_exec)
g, l = {"base": 2}, {}
exec("result = base ** 3", g, l)
print(l, "result" in g)
print(exec("1 + 1"))

# Code objects run in whatever namespace they are given.
code = compile("1 + 2", "<test>", "eval")
print(eval(code), type(code).__name__)
code2 = compile("print('hi from', name)\nseen = name", "file.py", "exec")
for name in ("first", "second"):
    d = {"name": name}
    exec(code2, d)
    print(d["seen"])
single = compile("v = 4", "<single>", "single")
exec(single)
print(v)

# The interpreter's namespaces come back after an exception inside exec.
marker = "outer"
try:
    exec("marker = 'inner'\nraise ValueError('inside')", {})
except ValueError as e:
    print("ValueError", e, marker)
try:
    eval("undefined_name", {})
except NameError as e:
    print("NameError", e)
print(eval("marker"))

for call in (lambda: compile("x", "f", "bad"), lambda: exec("1 +"), lambda: eval("x = 1"), lambda: eval("1", []),
             lambda: exec("1", {}, 5), lambda: eval(5), lambda: compile("x", "f")):
    try:
        call()
    except (ValueError, SyntaxError, TypeError) as e:
        print(type(e).__name__)
