"""Autoreload: host tools (mtools) change files on the drive while the board runs. Once boot.py
has handed writing to the host side, a burst of changes stops the program at once and restarts
it once, 750 ms after the last change; the REPL is never interrupted; a drive that Python owns,
or autoreload switched off, keeps the program running."""
import time

import drive
import runner
from drive import Drive

SHARE = 'import storage\nstorage.remount("/", readonly=True)\n'
PROGRAM = ('import supervisor, time\n'
           'print("version", open("/version.txt").read().strip(), supervisor.runtime.run_reason)\n'
           'while True:\n'
           '    time.sleep(0.05)\n')
STOPPED = '\r\nCode stopped by auto-reload. Reloading soon.\r\n'
QUIET = 1.5  # seconds in which nothing must happen


def wait_quiet(b, at):
    """Waits QUIET seconds and returns what the console showed after `at` meanwhile."""
    time.sleep(QUIET)
    return b.out.data[at:].decode()


def test_a_burst_of_changes_restarts_the_program_once_after_the_debounce():
    with Drive({'/boot.py': SHARE, '/code.py': PROGRAM, '/version.txt': '1\n'}) as d:
        with d.boot() as b:
            at = b.out.wait_for('version 1 supervisor.RunReason.STARTUP\r\n')
            # Several files in a burst, code.py among them.
            d.put('/version.txt', '2\n')
            d.put('/code.py', PROGRAM.replace('"version"', '"new version"'))
            d.put('/lib/helper.py', 'X = 1\n')
            last_write = time.monotonic()
            stop = b.out.wait_for(STOPPED, at)
            restart = b.out.wait_for('new version 2 supervisor.RunReason.AUTO_RELOAD\r\n', stop)
            restarted_after = time.monotonic() - last_write
            assert restarted_after >= 0.7, restarted_after
            after = wait_quiet(b, restart)
            console = b.out.data.decode()
            assert console.count(STOPPED) == 1, console
            assert console.count('code.py output:') == 2, console
            assert after == '', after


def test_no_reload_while_the_repl_is_active():
    with Drive({'/boot.py': SHARE, '/code.py': 'print("program")\n', '/data.txt': 'old\n'}) as d:
        with d.boot() as b:
            at = b.out.wait_for('Press any key to enter the REPL.')
            b.send('x')
            at = b.out.wait_for('>>> ', at)
            d.put('/data.txt', 'new\n')
            d.put('/code.py', 'print("changed program")\n')
            assert wait_quiet(b, at) == ''
            # The prompt still works, and it reads what the host wrote.
            b.send('open("/data.txt").read()\r')
            at = b.out.wait_for("'new\\n'\r\n>>> ", at)
            # Leaving the prompt runs the new program; the changes made meanwhile do not reload it
            # a second time.
            b.send('\x04')
            at = b.out.wait_for('code.py output:\r\nchanged program\r\n', at)
            at = b.out.wait_for('Use CTRL-D to reload.\r\n', at)
            assert STOPPED not in b.out.data.decode()
            after = wait_quiet(b, at)
            assert after == '', after


def test_changes_are_not_acted_on_while_python_owns_the_drive_or_autoreload_is_off():
    cases = [
        ({'/code.py': PROGRAM, '/version.txt': '1\n'}, 'version 1 supervisor.RunReason.STARTUP\r\n'),
        ({'/boot.py': SHARE, '/version.txt': '1\n',
          '/code.py': 'import supervisor\nsupervisor.runtime.autoreload = False\n' + PROGRAM},
         'version 1 supervisor.RunReason.STARTUP\r\n'),
    ]
    for files, running in cases:
        with Drive(files) as d:
            with d.boot() as b:
                at = b.out.wait_for(running)
                d.put('/version.txt', '2\n')
                assert wait_quiet(b, at) == '', files


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
