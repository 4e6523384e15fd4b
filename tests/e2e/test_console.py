"""The console UART over a host pseudo-terminal, and the controlling terminal in raw mode."""
import os
import re
import signal
import subprocess
import termios
import time

import board
import drive
import runner
from drive import Drive

TITLE = re.compile(rb'\x1b\]0;(.*?)\x1b\\')
SNAKE = '\U0001F40D'
VERSION = '11.0.0-alpha.3'


def open_raw(path):
    """Opens the host end of a console pseudo-terminal as a terminal program would: raw."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG)
    attrs[1] &= ~termios.OPOST
    attrs[0] &= ~(termios.ICRNL | termios.IXON)
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


class PtyConsole:
    """A board over a drive with its console on a new pseudo-terminal, opened raw."""

    def __init__(self, drive):
        self.board = board.Board('--console=pty', f'--flash={drive.image}', cwd=drive.dir.name)
        self.board.out.wait_for('\n')
        match = re.match(rb'uart connected to pseudotty: (/dev/pts/\d+)\n', self.board.out.data)
        assert match, self.board.out.data
        self.fd = open_raw(match.group(1))
        self.console = board.Stream(self.fd)

    def close(self):
        self.console.close()
        self.board.close()
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def titles(data):
    return [t.decode() for t in TITLE.findall(data)]


def test_pty_console_carries_the_session():
    with board.Board('--console=pty') as b:
        end = b.out.wait_for('\n')
        match = re.match(rb'uart connected to pseudotty: (/dev/pts/\d+)\n', b.out.data)
        assert match, b.out.data
        fd = os.open(match.group(1), os.O_RDWR | os.O_NOCTTY)
        try:
            attrs = termios.tcgetattr(fd)
            attrs[3] &= ~(termios.ICANON | termios.ECHO)
            attrs[1] &= ~termios.OPOST
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            with board.Stream(fd) as console:
                at = console.wait_for('Press any key to enter the REPL. Use CTRL-D to reload.\r\n')
                os.write(fd, b'x')
                at = console.wait_for('>>> ', at)
                os.write(fd, b'"hel" + "lo"\r')
                at = console.wait_for('"hel" + "lo"\r\n\'hello\'\r\n>>> ', at)
                os.write(fd, b'\x04')
                at = console.wait_for('soft reboot\r\n', at)
                at = console.wait_for('\r\nCode done running.\r\n', at)
                # Ctrl-D in the waiting phase reloads instead of entering the REPL.
                console.wait_for('Press any key', at)
                os.write(fd, b'\x04')
                console.wait_for('soft reboot\r\n', at)
            # The console output went to the pseudo-terminal only.
            assert b'Code done running' not in b.out.data[end:]
        finally:
            b.close()
            os.close(fd)


def test_terminal_is_raw_while_running_and_restored_on_exit():
    for ending in ['reload', 'signal']:
        master, slave = os.openpty()
        try:
            before = termios.tcgetattr(slave)
            assert before[3] & termios.ICANON
            args = ['--port-resets=3'] if ending == 'reload' else []
            # The stream stops before the board is closed and long before the descriptors are.
            with board.Board(*args, stdin=slave, stdout=slave, start_new_session=True) as b, \
                    board.Stream(master) as console:
                console.wait_for('Press any key')
                running = termios.tcgetattr(slave)
                assert not running[3] & (termios.ICANON | termios.ECHO), ending
                if ending == 'reload':
                    os.write(master, b'\x04')  # the program's reset takes the count past 3
                    assert b.wait() == 0
                else:
                    b.proc.send_signal(signal.SIGTERM)
                    assert b.wait() == -signal.SIGTERM
                after = termios.tcgetattr(slave)
                assert after == before, (ending, before, after)
        finally:
            os.close(master)
            os.close(slave)


def test_stdio_console_when_input_is_not_a_terminal():
    with board.Board('--port-resets=3') as b:
        at = b.out.wait_for('Press any key')
        b.send('\x04')
        assert b.wait() == 0  # and all of its output has been read
        assert b'soft reboot' in b.out.data[at:]


def test_program_output_has_cr_before_every_lf_and_titles_follow_the_run():
    code = ('import sys\n'
            'print("one\\ntwo")\n'
            'sys.stdout.write("three\\n")\n'
            'print("four", end="\\r\\n")\n'
            'print("five\\r\\n\\nsix")\n')
    cases = [
        (code, 'one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n\r\nsix\r\n', 'Done'),
        ('print("before")\nx = 1\nraise ValueError("bad")\n',
         'before\r\nTraceback (most recent call last):\r\n  File "code.py", line 3, in <module>\r\n'
         'ValueError: bad\r\n', '3@code.py ValueError'),
    ]
    for source, output, outcome in cases:
        with Drive({'/code.py': source}) as d, PtyConsole(d) as p:
            end = p.console.wait_for('Press any key')
            data = p.console.data[:end]
            start = data.index(b'code.py output:\r\n')
            run = data[start:]
            # The title changes as the program starts and again when it has ended.
            assert titles(run)[:2] == [f'{SNAKE} code.py {VERSION}', f'{SNAKE} {outcome} {VERSION}'], run
            text = TITLE.sub(b'', run).decode()
            assert text.startswith('code.py output:\r\n' + output + '\r\nCode done running.\r\n'), text
            assert re.search(r'(?<!\r)\n', TITLE.sub(b'', data).decode()) is None, data
            # Entering the REPL shows it in the title.
            os.write(p.fd, b'x')
            p.console.wait_for(f'{SNAKE} REPL {VERSION}'.encode(), end)


def test_ctrl_c_interrupts_a_program_that_never_reads():
    cases = [
        ('busy loop', 'print("ready")\nwhile True:\n    pass\n', 'line 3'),
        ('sleep', 'import time\nprint("ready")\ntime.sleep(600)\n', 'line 3'),
        ('sleep in a loop', 'import time\nprint("ready")\nwhile True:\n    time.sleep(0.01)\n', 'line 4'),
    ]
    for name, source, where in cases:
        with Drive({'/code.py': source}) as d, PtyConsole(d) as p:
            at = p.console.wait_for('ready\r\n')
            time.sleep(0.3)  # well inside the loop or the sleep
            sent = time.monotonic()
            os.write(p.fd, b'\x03')
            p.console.wait_for('Code done running.\r\n', at)
            assert time.monotonic() - sent < 10, name
            text = TITLE.sub(b'', p.console.data).decode()
            assert f'File "code.py", {where}, in <module>\r\nKeyboardInterrupt: \r\n' in text, (name, text)


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
