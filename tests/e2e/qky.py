"""Builds small compiled module files (.qky) for tests: the header, interned strings, constants and
hand-assembled raw codes."""


def uint(v):
    """The variable-length unsigned form: 7-bit groups, most significant first."""
    out = [v & 0x7f]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7f))
        v >>= 7
    return bytes(out)


def header(magic=b'L', version=6, feature=0, bits=31):
    return magic + bytes([version, feature, bits])


def qstr_text(s):
    b = s.encode()
    return uint(len(b) << 1) + b + b'\0'


def module_body(n_state, code):
    """A body named by qstr index 1 with no locals: signature, size (n_info 1), name, code."""
    return bytes([(n_state - 1) << 3, 1 << 1, 1]) + code


def raw_code(body):
    return uint(len(body) << 3) + body


def module(filename, names, code, n_state=2, **head):
    """A module whose qstr table is [filename, '<module>', *names], running `code`."""
    qstrs = [filename, '<module>', *names]
    return (header(**head) + uint(len(qstrs)) + uint(0) + b''.join(qstr_text(q) for q in qstrs)
            + raw_code(module_body(n_state, code)))


# Opcodes used by the tests.
LOAD_NAME, STORE_NAME, CALL_FUNCTION, POP_TOP = 0x11, 0x16, 0x34, 0x59
LOAD_CONST_NONE, RETURN_VALUE = 0x51, 0x63


def small_int(n):
    assert -16 <= n <= 47
    return bytes([0x80 + n])


def assign_and_print(value):
    """x = value; print(x) -- with 'x' at qstr index 2 and 'print' at 3."""
    return (small_int(value) + bytes([STORE_NAME, 2, LOAD_NAME, 3, LOAD_NAME, 2, CALL_FUNCTION, 1, POP_TOP,
                                      LOAD_CONST_NONE, RETURN_VALUE]))
