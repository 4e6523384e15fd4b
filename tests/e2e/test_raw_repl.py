"""The raw REPL and raw paste, driven by a client written here: running code from a buffer, a
50 KB upload within the flow-control window, and the replies for syntax errors and exceptions."""
import contextlib
import io

import drive
import runner
from drive import Drive
from rawrepl import RawRepl
from terminal import Terminal

PRESS_ANY_KEY = 'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'


@contextlib.contextmanager
def raw_repl(files=None):
    with Drive(files) as d, Terminal(f'--flash={d.image}', cwd=d.dir.name) as t:
        t.expect(PRESS_ANY_KEY)
        t.type('x')
        t.expect('>>> ')
        t.console.close()  # the client reads the console from here on
        client = RawRepl(t.fd)
        client.enter()
        yield client


def big_program(size):
    """A program of at least `size` bytes whose output depends on every line."""
    lines = ['total = 0', 'def mix(a, b):', '    return (a * 31 + b) % 1000003', '']
    i = 0
    while sum(len(line) + 1 for line in lines) < size:
        lines.append(f'v{i} = [{i}, {i * i % 977}, "{i:08x}", ({i % 7}, {i % 11})]')
        lines.append(f'total = mix(total, v{i}[0] + v{i}[1] + len(v{i}[2]) + sum(v{i}[3]))')
        i += 1
    lines.append('print("lines", %d, "total", total)' % len(lines))
    return '\n'.join(lines) + '\n'


def cpython_output(source):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(source, {})
    return out.getvalue().replace('\n', '\r\n').encode()


def test_raw_mode_runs_buffers_and_reports_errors():
    with raw_repl() as r:
        assert r.exec_buffer('print(1)\nprint("two")') == (b'1\r\ntwo\r\n', b'')
        # Expression statements print nothing in raw mode.
        assert r.exec_buffer('1 + 1') == (b'', b'')
        output, error = r.exec_buffer('print("before")\nx = = 1\n')
        assert output == b'' and error == (b'Traceback (most recent call last):\r\n'
                                           b'  File "<stdin>", line 2\r\n'
                                           b'SyntaxError: invalid syntax\r\n'), error
        output, error = r.exec_buffer('print("before")\nraise ValueError("boom")\n')
        assert output == b'before\r\n'
        assert error == (b'Traceback (most recent call last):\r\n'
                         b'  File "<stdin>", line 2, in <module>\r\n'
                         b'ValueError: boom\r\n'), error
        # Ctrl-C drops what was sent so far.
        r.write(b'print("dropped")\x03print("kept")\x04')
        assert r.read_exactly(2) == b'OK'
        assert r._result() == (b'kept\r\n', b'')
        # A raw-paste request the board does not know is refused with "R" 0x00.
        r.write(b'\x05B\x01')
        assert r.read_exactly(2) == b'R\x00'
        r.read_until(b'>')
        assert r.exec_buffer('print(3)') == (b'3\r\n', b'')
        # Ctrl-B returns to the friendly prompt.
        r.leave()


def test_raw_paste_uploads_a_large_program_within_its_window():
    program = big_program(50 * 1024)
    assert len(program) >= 50 * 1024
    with raw_repl() as r:
        output, error = r.exec_paste(program)
        assert error == b'', error
        assert output == cpython_output(program), output
        # One grant for every full window the board took in.
        assert r.window_grants == len(program) // 128, (r.window_grants, len(program))
        # 300 bytes: grants after bytes 128 and 256.
        r.window_grants = 0
        small = 'x = ' + repr('a' * 279) + '\nprint(len(x))\n'
        assert len(small) == 300
        assert r.exec_paste(small) == (b'279\r\n', b'')
        assert r.window_grants == 2


def test_raw_paste_replies_for_syntax_errors_and_exceptions():
    with raw_repl() as r:
        # The error is found early: the board ends the transfer and the client stops sending.
        broken = 'print("never")\ndef f(:\n' + big_program(8 * 1024)
        output, error = r.exec_paste(broken)
        assert output == b''
        assert error == (b'Traceback (most recent call last):\r\n'
                         b'  File "<stdin>", line 2\r\n'
                         b'SyntaxError: invalid syntax\r\n'), error
        output, error = r.exec_paste('import sys\nprint("out")\nd = {}\nd["missing"]\n')
        assert output == b'out\r\n'
        assert error == (b'Traceback (most recent call last):\r\n'
                         b'  File "<stdin>", line 4, in <module>\r\n'
                         b'KeyError: missing\r\n'), error
        # The raw REPL takes the next upload normally.
        assert r.exec_paste('print(6 * 7)\n') == (b'42\r\n', b'')


def test_soft_reboot_in_raw_mode_runs_no_program():
    with raw_repl({'/code.py': 'print("program ran")\n'}) as r:
        r.write(b'\x04')
        assert r.read_until(b'raw REPL; CTRL-B to exit\r\n>') == b'OK\r\nsoft reboot\r\nraw REPL; CTRL-B to exit\r\n>'
        assert r.exec_buffer('print("still raw")') == (b'still raw\r\n', b'')


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
