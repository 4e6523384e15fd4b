# complex numbers: the operations they don't have, division by zero, zero to a negative or complex
# power, and constructor arguments that are no numbers.
a, b = complex(1, 2), complex(3, -4)
cases = [
    "a // b", "a % b", "divmod(a, b)", "a // 2", "2 % a", "a < b", "a >= 1", "round(a)",
    "a / 0", "a / 0j", "1 / 0j", "0j ** -1", "0j ** 1j", "0 ** (1 + 1j)",
    "complex('x')", "complex('1+')", "complex('')", "complex('1', 2)", "complex(1, '2')", "complex([])", "complex(None)",
    "int(a)", "float(a)", "complex(1, 2, 3)", "complex(real=1, bad=2)", "a.real = 5", "hash(a) and a & 1", "~a",
]
for text in cases:
    try:
        print(text, "->", eval(text) if "=" not in text or "==" in text else exec(text))
    except Exception as e:
        print(text, "->", type(e).__name__, e)
