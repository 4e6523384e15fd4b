"""The console UART over a host pseudo-terminal, and the controlling terminal in raw mode."""
import os
import re
import signal
import subprocess
import termios

import board
import runner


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
                os.write(fd, b'hello\r')
                at = console.wait_for('hello\r\n>>> ', at)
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


if __name__ == '__main__':
    runner.main(globals())
