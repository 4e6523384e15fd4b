"""Safe mode from outside the board: a reason in the retained-state file, a program's
microcontroller.on_next_reset, and a reset during the window after power-up. Each prints its
explanation, runs neither boot.py nor code.py, and leaves the drive as it was."""
import os
import signal
import struct
import time

import board
import drive
import runner
from drive import Drive

GUARD = 0xAD0000AF
HEADER = '\r\nYou are in safe mode because:\r\n'
FOOTER = '\r\nPress reset to exit safe mode.\r\n'
CRASH = 'Larkspur core code crashed hard. Whoops!\r\n'
ISSUE = '\r\nPlease file an issue with your program at https://github.com/larkspur-dev/larkspur/issues.'
NOT_RUNNING = 'Running in safe mode! Not running saved code.\r\n'
USER_FILES = {
    '/boot.py': 'print("boot.py ran")\n',
    '/code.py': 'print("code.py ran")\n',
}


def explanation(reason):
    own = {
        1: 'Power dipped. Make sure you are providing enough power.',
        8: 'CANOPY drive could not be found or created.',
        10: 'The `microcontroller` module was used to boot into safe mode.',
        17: 'You pressed the reset button during boot.',
        18: 'Internal watchdog timer expired.',
    }
    crash = {
        3: 'Heap allocation when VM not running.',
        7: 'NLR jump failed. Likely memory corruption.',
        9: 'Unable to allocate to the heap.',
    }
    if reason in own:
        return HEADER + own[reason] + FOOTER
    return HEADER + CRASH + crash.get(reason, 'Unknown reason.') + ISSUE + FOOTER


def write_retained(path, word, resets=0):
    with open(path, 'wb') as f:
        f.write(struct.pack('<II', word, resets))


def assert_safe_mode_run(console, reason):
    assert explanation(reason) in console, (reason, console)
    assert NOT_RUNNING in console, console
    assert 'boot.py ran' not in console and 'code.py ran' not in console, console
    assert ' output:\r\n' not in console, console


def test_reasons_in_the_retained_state_file():
    # Reasons with their own text, the crash form, and values no reason has.
    with Drive(USER_FILES) as d:
        before = d.image_bytes()
        for reason in [1, 18, 10, 7, 3, 6, 11, 40]:
            retained = os.path.join(d.dir.name, 'retained.bin')
            write_retained(retained, GUARD | reason << 8)
            # Start-up, the skipped start-up script and the waiting phase each reset the port.
            proc = board.run('--console=stdio', '--port-resets=2', f'--flash={d.image}',
                             f'--retained-memory={retained}', cwd=d.dir.name)
            assert proc.returncode == 0, proc
            assert_safe_mode_run(proc.stdout.decode(), reason)
        assert d.image_bytes() == before
        # A word without the guard asks for nothing.
        write_retained(retained, reason << 8)
        proc = board.run('--console=stdio', '--port-resets=2', f'--flash={d.image}',
                         f'--retained-memory={retained}', cwd=d.dir.name)
        assert 'code.py ran' in proc.stdout.decode() and 'safe mode' not in proc.stdout.decode(), proc.stdout


def test_on_next_reset_from_a_program():
    program = ('import microcontroller\n'
               'try:\n'
               '    microcontroller.on_next_reset(2)\n'
               'except TypeError as e:\n'
               '    print("TypeError", e)\n'
               'print(microcontroller.RunMode.SAFE_MODE)\n'
               'microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n'
               'print("resetting")\n'
               'microcontroller.reset()\n')
    with Drive({**USER_FILES, '/code.py': program}) as d:
        retained = os.path.join(d.dir.name, 'retained.bin')
        with d.boot(f'--retained-memory={retained}') as b:
            reset_at = b.out.wait_for('microcontroller.RunMode.SAFE_MODE\r\nresetting\r\n')
            assert b'TypeError run_mode must be of type RunMode, not int\r\n' in b.out.data, b.out.data
            before = d.image_bytes()
            at = b.out.wait_for(explanation(10), reset_at)
            b.out.wait_for('Press any key to enter the REPL.', at)
            assert_safe_mode_run(b.out.data[reset_at:].decode(), 10)
            assert b.out.data.count(b'resetting') == 1
            assert d.image_bytes() == before


def test_a_reset_during_the_window_after_power_up():
    settings = 'CANOPY_SAFE_MODE_DELAY = 6\n'
    with Drive({**USER_FILES, '/settings.toml': settings}) as d:
        retained = os.path.join(d.dir.name, 'retained.bin')
        with d.boot(f'--retained-memory={retained}') as b:
            b.out.wait_for('\x1b[2K\x1b[0G')
            time.sleep(2)  # the drive is up and the window open
            assert b'boot.py' not in b.out.data
            before = d.image_bytes()
            os.kill(b.proc.pid, signal.SIGUSR1)
            at = b.out.wait_for(explanation(17))
            b.out.wait_for('Press any key to enter the REPL.', at)
            assert_safe_mode_run(b.out.data.decode(), 17)
            assert d.image_bytes() == before
            # The request was used up: the next reset starts normally, after a new window.
            os.kill(b.proc.pid, signal.SIGUSR1)
            b.out.wait_for('code.py output:\r\ncode.py ran\r\n', at)
    # Without a window (delay 0) the same reset right after start-up is an ordinary reset.
    with Drive({**USER_FILES, '/settings.toml': 'CANOPY_SAFE_MODE_DELAY = 0\n'}) as d:
        retained = os.path.join(d.dir.name, 'retained.bin')
        with d.boot(f'--retained-memory={retained}') as b:
            at = b.out.wait_for('code.py ran\r\n')
            os.kill(b.proc.pid, signal.SIGUSR1)
            b.out.wait_for('code.py ran\r\n', at)
            assert b'safe mode' not in b.out.data


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
