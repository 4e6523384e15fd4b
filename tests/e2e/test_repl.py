"""The friendly REPL through a real pseudo-terminal, typed one key at a time: statements and
blocks, line editing, history, tab completion, paste mode, Ctrl-C, Ctrl-D and input()."""
import contextlib
import io
import time

import drive
import runner
from drive import Drive
from terminal import Terminal, screen_line

PRESS_ANY_KEY = 'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'
BANNER = 'Ambergate Larkspur 11.0.0-alpha.3 on 2026-11-12; Native simulator - native_sim with native (Zephyr)'


@contextlib.contextmanager
def repl(files=None):
    """A board over a fresh drive, at its first ">>> " prompt."""
    with Drive(files) as d, Terminal(f'--flash={d.image}', cwd=d.dir.name) as t:
        t.expect(PRESS_ANY_KEY)
        t.type('x')
        assert t.expect('>>> ') == f'\r\n{BANNER}\r\n'
        yield t


def entry(t, keys, *more):
    """Types keys (text and key names), then Enter; returns what came back up to the next ">>> "."""
    t.type(keys)
    t.key(*more, 'enter')
    return t.expect('>>> ')


def test_statements_blocks_and_line_editing():
    with repl() as t:
        assert entry(t, '6 * 7') == '6 * 7\r\n42\r\n'
        # A block: the continuation prompt comes with the indentation already typed.
        t.type('for i in range(3):\r')
        assert t.expect('...     ') == 'for i in range(3):\r\n'
        t.type('print(i * i)\r')
        t.expect('...     ')
        # Backspace takes the whole indentation level; the empty line ends the block.
        t.key('backspace', 'enter')
        out = t.expect('>>> ')
        assert out.endswith('\r\n0\r\n1\r\n4\r\n'), out
        # A space right after the automatic indentation stands for that whole level.
        t.type('if True:\r')
        t.expect('...     ')
        t.type(' y = 5\r')
        t.expect('... ')
        t.key('enter')
        t.expect('>>> ')
        assert entry(t, 'y') == 'y\r\n5\r\n'
        # Brackets and a final backslash continue the input too.
        t.type('(1 +\r')
        t.expect('... ')
        t.type('2)\r')
        assert t.expect('>>> ') == '2)\r\n3\r\n'
        t.type('4 + \\\r')
        t.expect('... ')
        assert entry(t, '5') == '5\r\n9\r\n'

        # Enter takes the whole line wherever the cursor stands.
        out = entry(t, "print('helo')", 'left', 'left', 'left')
        assert out.endswith('\r\nhelo\r\n'), out
        # Cursor left, then an insertion in the middle of the line.
        t.type("print('helo')")
        t.key('left', 'left', 'left')
        t.type('l')
        t.key('enter')
        out = t.expect('>>> ')
        echo, result = out.split('\r\n', 1)
        assert screen_line(echo) == "print('hello')", repr(echo)
        assert result == 'hello\r\n', out
        # Home, right and delete under the cursor; Ctrl-A and Ctrl-E move to the ends too.
        out = entry(t, 'print(91234)', 'home', *['right'] * 6, 'delete')
        assert out.split('\r\n')[1] == '1234', out
        t.type('2 + 3)')
        t.key('ctrl-a')
        t.type('print(')
        t.key('ctrl-e')
        t.type(' # end')
        t.key('enter')
        out = t.expect('>>> ')
        assert screen_line(out.split('\r\n')[0]) == 'print(2 + 3) # end' and out.endswith('\r\n5\r\n'), out
        # Characters of several bytes are edited as one.
        out = entry(t, 'len("é€😀")')
        assert out.endswith('\r\n3\r\n'), out
        out = entry(t, 'print("aé€b")', 'left', 'left', 'left', 'backspace', 'backspace')
        assert screen_line(out.split('\r\n')[0]) == 'print("ab")' and out.endswith('\r\nab\r\n'), out
        # Errors are reported and the prompt comes back.
        out = entry(t, '1 / 0')
        assert out.endswith('ZeroDivisionError: division by zero\r\n'), out
        out = entry(t, 'x = = 1')
        assert out.endswith('SyntaxError: invalid syntax\r\n'), out


def test_history_is_recalled_with_the_arrows_and_holds_eight_lines():
    with repl() as t:
        entry(t, 'a = 40')
        entry(t, 'a += 1')
        assert entry(t, 'a') == 'a\r\n41\r\n'
        # Up twice shows "a += 1"; running it again makes 42.
        t.key('up', 'up', 'enter')
        out = t.expect('>>> ')
        assert screen_line(out.split('\r\n')[0]) == 'a += 1', out
        assert entry(t, 'a') == 'a\r\n42\r\n'
        # Down past the newest entry gives an empty line again, and nothing runs.
        t.key('up', 'down', 'enter')
        assert screen_line(t.expect('>>> ').split('\r\n')[0]) == '', t.console.data[-80:]
        # Nine lines: the oldest is gone, and a line entered twice is kept once.
        for i in range(9):
            entry(t, f'v{i} = {i}')
        entry(t, 'v8 = 8')
        t.key(*['up'] * 9, 'enter')
        out = t.expect('>>> ')
        assert screen_line(out.split('\r\n')[0]) == 'v1 = 1', out
        # History does not outlive the interpreter: after a soft reboot it is empty.
        t.key('ctrl-d')
        t.expect('soft reboot\r\n')
        t.expect(PRESS_ANY_KEY)
        t.type('x')
        t.expect('>>> ')
        t.key('up', 'enter')
        assert t.expect('>>> ') == '\r\n'


def test_tab_completes_keywords_modules_and_attributes():
    with repl() as t:
        t.type('impo')
        t.key('tab')
        t.expect('impo')
        assert t.expect('rt ') == ''
        t.type('os\r')
        assert t.expect('>>> ') == 'os\r\n'
        # On one line, before the import has run.
        t.type('import os; os.li')
        t.key('tab')
        t.expect('import os; os.li')
        assert t.expect('stdir') == ''
        t.type('("/")\r')
        out = t.expect('>>> ')
        assert "'code.py'" in out, out
        # Several candidates are listed, and the input is shown again below them.
        t.type('os.')
        t.key('tab')
        out = t.expect('>>> os.')
        names = out.split()
        assert {'listdir', 'getcwd', 'mkdir', 'stat'} <= set(names), out
        assert not any(n.startswith('_') for n in names), out
        t.type('getcw')
        t.key('tab')
        t.type('()\r')
        assert t.expect('>>> ').endswith("\r\n'/'\r\n")
        # A tab after whitespace indents instead.
        t.type('import supervisor\r')
        t.expect('>>> ')
        t.type('supervisor.runtime.autor')
        t.key('tab')
        t.key('enter')
        out = t.expect('>>> ')
        assert out.endswith('\r\nTrue\r\n'), out


def paste_program(lines=200):
    """A program of exactly `lines` lines with functions, loops, classes and blank lines."""
    out = []
    k = 0
    while len(out) < lines - 2:
        out += [f'def f{k}(n):',
                f'    total = {k}',
                '',
                '    for i in range(n):',
                '        if i % 2:',
                '            total += i',
                '        else:',
                '            total -= 1',
                '    return total',
                f'class C{k}:',
                f'    value = f{k}({k + 3})',
                f'print("f{k}", f{k}({k + 5}), C{k}.value)']
        k += 1
    out = out[:lines - 2]
    while out[-1].startswith((' ', 'def', 'class')) or out[-1] == '':
        out.pop()
    while len(out) < lines - 1:
        out.append(f'x{len(out)} = {len(out)}')
    out.append('print("pasted", len([n for n in dir() if n.startswith("f")]))')
    assert len(out) == lines
    return '\n'.join(out) + '\n'


def test_paste_mode_takes_two_hundred_lines_with_blocks():
    program = paste_program(200)
    expected = io.StringIO()
    with contextlib.redirect_stdout(expected):
        exec(program, {})
    with repl() as t:
        t.key('ctrl-e')
        t.expect('paste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ')
        # Pasted text arrives as fast as the terminal sends it, with CR line ends.
        t.type(program.replace('\n', '\r'), delay=0.0005)
        t.key('ctrl-d')
        out = t.expect('>>> ')
        echo, _, result = out.rpartition('=== \r\n')
        assert echo.count('\r\n=== ') == 199, echo
        assert result == expected.getvalue().replace('\n', '\r\n'), (result, expected.getvalue())
        # Ctrl-C drops a paste.
        t.key('ctrl-e')
        t.type('print("dropped")\r')
        t.key('ctrl-c')
        assert 'dropped\r\n' not in t.expect('>>> ').split('=== ')[-1]
        # CR LF line ends give one line each at the friendly prompt as well.
        t.type('if 1:\r\n')
        t.expect('...     ')
        t.type('print("crlf")\r\n')
        t.expect('...     ')
        t.key('backspace')
        t.type('\r\n')
        assert t.expect('>>> ').endswith('\r\ncrlf\r\n')


def test_ctrl_c_at_the_prompt_and_during_a_statement():
    with repl() as t:
        t.type('print("no")')
        t.key('ctrl-c')
        assert t.expect('>>> ') == 'print("no")\r\n'
        t.type('if True:\r')
        t.expect('...     ')
        t.type('print("never")\r')
        t.expect('...     ')
        t.key('ctrl-c')
        assert t.expect('>>> ') == '\r\n'
        t.type('while True: pass\r')
        t.expect('while True: pass\r\n... ')
        t.key('enter')
        time.sleep(0.5)
        t.key('ctrl-c')
        out = t.expect('>>> ')
        assert out.endswith('KeyboardInterrupt: \r\n') and 'Traceback' in out, out
        assert entry(t, '1 + 1') == '1 + 1\r\n2\r\n'
        # Ctrl-C during time.sleep ends the sleep too.
        t.type('import time; time.sleep(60)\r')
        time.sleep(0.5)
        t.key('ctrl-c')
        assert 'KeyboardInterrupt' in t.expect('>>> ')


def test_ctrl_d_soft_reboot_runs_the_program_again():
    program = ('import supervisor\n'
               'print("run", supervisor.runtime.run_reason)\n')
    with repl({'/code.py': program}) as t:
        t.key('ctrl-d')
        t.expect('\r\nsoft reboot\r\n')
        t.expect('code.py output:\r\nrun supervisor.RunReason.REPL_RELOAD\r\n')
        t.expect(PRESS_ANY_KEY)
        t.type('x')
        t.expect('>>> ')
        # supervisor.reload() leaves the prompt the same way; leaving the prompt sets the reason.
        t.type('import supervisor; supervisor.reload()\r')
        t.expect('soft reboot\r\n')
        t.expect('code.py output:\r\nrun supervisor.RunReason.REPL_RELOAD\r\n')
        t.expect(PRESS_ANY_KEY)
        t.type('x')
        t.expect('>>> ')
        # sys.exit() at the prompt does too.
        t.type('import sys; sys.exit()\r')
        t.expect('soft reboot\r\n')
        t.expect('code.py output:\r\nrun supervisor.RunReason.REPL_RELOAD\r\n')


def test_input_reads_with_the_line_editor():
    program = ('name = input("name? ")\n'
               'print("hello", repr(name))\n'
               'try:\n'
               '    input("more? ")\n'
               'except EOFError:\n'
               '    print("end of input")\n')
    with Drive({'/code.py': program}) as d, Terminal(f'--flash={d.image}', cwd=d.dir.name) as t:
        t.expect('name? ')
        t.type('wrld')
        t.key('left', 'left', 'left')
        t.type('o')
        t.key('end')
        t.type('!')
        t.key('enter')
        t.expect("hello 'world!'\r\n")
        t.expect('more? ')
        t.key('ctrl-d')
        t.expect('end of input\r\n')


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
