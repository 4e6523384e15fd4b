"""A reboot re-executes the process and carries the saved word and reset count in the retained file."""
import os
import signal
import struct
import tempfile

import board
import runner


def test_reset_button_carries_state_through_re_execution():
    with tempfile.TemporaryDirectory() as scratch:
        retained = os.path.join(scratch, 'retained.bin')
        with open(retained, 'wb') as f:
            f.write(struct.pack('<II', 7, 0))
        with board.Board('--port-resets=5', f'--retained-memory={retained}', '--console=stdio', cwd=scratch) as b:
            first = b.err.wait_for('retained state: saved word 0x00000007, port resets 0\n')
            b.out.wait_for('Press any key to enter the REPL.')
            pid = b.proc.pid
            os.kill(pid, signal.SIGUSR1)  # the reset button
            # Start-up, the start-up script's run and the program's run each reset the port once.
            b.err.wait_for('retained state: saved word 0x00000007, port resets 3\n', start=first)
            assert b.wait() == 0
            assert b.proc.pid == pid
            assert b.err.data.endswith(b'posix: exiting after 5 port resets\n'), b.err.data
            with open(retained, 'rb') as f:
                data = f.read()
            assert data == struct.pack('<II', 7, 3), data


def test_a_missing_or_short_file_leaves_the_defaults():
    with tempfile.TemporaryDirectory() as scratch:
        missing = os.path.join(scratch, 'none.bin')
        proc = board.run('--port-resets=1', f'--retained-memory={missing}', '--console=stdio', cwd=scratch)
        assert proc.returncode == 0
        assert b'retained state' not in proc.stderr
        short = os.path.join(scratch, 'short.bin')
        with open(short, 'wb') as f:
            f.write(struct.pack('<I', 0x1234))
        proc = board.run('--port-resets=1', f'--retained-memory={short}', '--console=stdio', cwd=scratch)
        assert b'retained state: saved word 0x00001234, port resets 0\n' in proc.stderr, proc.stderr
        assert b'posix: exiting after 1 port resets' in proc.stderr


if __name__ == '__main__':
    runner.main(globals())
