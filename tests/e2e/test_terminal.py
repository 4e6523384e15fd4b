"""The console on the terminal the board was launched from, given by tmux: a tidy first screen,
Ctrl-C typed there, and the terminal's mode restored however the board ends."""
import os
import shlex
import signal
import subprocess
import tempfile
import time

import board
import drive
import runner
from drive import Drive

TIMEOUT = board.TIMEOUT


class Tmux:
    """One tmux server of our own with one pane that runs `command` and then waits."""

    count = 0

    def __init__(self, directory, command):
        Tmux.count += 1
        self.socket = os.path.join(directory, f'tmux{Tmux.count}.sock')
        self.dir = directory
        script = os.path.join(directory, 'run.sh')
        with open(script, 'w') as f:
            # The shell ignores the terminal's quit key; the board, which handles it, does not.
            f.write("trap '' QUIT\n"
                    'stty -g > before\n'
                    'ulimit -c 0\n'
                    f'{command}\n'
                    'echo $? > status\n'
                    'stty -g > after\n'
                    'sleep 600\n')
        self.tmux('new-session', '-d', '-x', '160', '-y', '50', '-c', directory, f'sh {shlex.quote(script)}')

    def tmux(self, *args):
        return subprocess.run(['tmux', '-S', self.socket, *args], check=True, capture_output=True,
                              timeout=30).stdout.decode()

    def screen(self):
        return self.tmux('capture-pane', '-p', '-J', '-S', '-200')

    def wait_for_screen(self, text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if text in screen:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f'{text!r} not on the screen:\n{screen}')
            time.sleep(0.1)

    def wait_for_file(self, name, timeout=TIMEOUT):
        path = os.path.join(self.dir, name)
        deadline = time.monotonic() + timeout
        while not (os.path.exists(path) and open(path).read().endswith('\n')):
            if time.monotonic() > deadline:
                raise AssertionError(f'{name} not written:\n{self.screen()}')
            time.sleep(0.1)
        return open(path).read().strip()

    def board_pid(self):
        shell = self.tmux('display-message', '-p', '#{pane_pid}').strip()
        with open(f'/proc/{shell}/task/{shell}/children') as f:
            children = f.read().split()
        assert len(children) == 1, children
        return int(children[0])

    def close(self):
        subprocess.run(['tmux', '-S', self.socket, 'kill-server'], capture_output=True, timeout=30)


def boot_in_terminal(d, *args):
    command = shlex.join([board.LARKSPUR, f'--flash={d.image}', *args])
    return Tmux(d.dir.name, command)


def test_first_screen_keeps_its_line_starts_and_ctrl_c_interrupts():
    with Drive({'/code.py': 'print("ready")\nwhile True:\n    pass\n'}) as d:
        t = boot_in_terminal(d)
        try:
            t.wait_for_screen('ready')
            lines = [line.rstrip() for line in t.screen().splitlines()]
            # The start-up log on standard error, written while the terminal is raw.
            assert any(line.startswith('Init heap at ') for line in lines), lines
            assert '  erase page size 4096' in lines, lines
            assert '  blocks per page 8' in lines, lines
            assert 'code.py output:' in lines, lines
            # Ctrl-C typed on the terminal reaches the board as a key and stops the loop.
            t.tmux('send-keys', 'C-c')
            screen = t.wait_for_screen('Code done running.')
            assert 'KeyboardInterrupt:' in screen, screen
        finally:
            t.close()


def test_terminal_mode_is_restored_however_the_board_ends():
    endings = ['reload', 'SIGTERM', 'SIGHUP', 'SIGINT', 'quit key', 'reset button then SIGTERM']
    with Drive({'/code.py': 'print("ready")\n'}) as d:
        for ending in endings:
            for name in ('before', 'after', 'status'):
                if os.path.exists(os.path.join(d.dir.name, name)):
                    os.remove(os.path.join(d.dir.name, name))
            args = ['--port-resets=3'] if ending == 'reload' else []
            t = boot_in_terminal(d, *args)
            try:
                before = t.wait_for_file('before')
                t.wait_for_screen('Press any key')
                pid = t.board_pid()
                if ending == 'reload':
                    t.tmux('send-keys', 'C-d')  # the program's reset takes the count past 3
                elif ending == 'quit key':
                    t.tmux('send-keys', 'C-\\')
                elif ending.startswith('reset button'):
                    os.kill(pid, signal.SIGUSR1)  # the process starts itself again, raw again
                    time.sleep(1)
                    t.wait_for_screen('Press any key')
                    os.kill(pid, signal.SIGTERM)
                else:
                    os.kill(pid, getattr(signal, ending))
                status = t.wait_for_file('status')
                after = t.wait_for_file('after')
                assert after == before, (ending, before, after)
                expected = {'reload': '0', 'SIGTERM': '143', 'SIGHUP': '129', 'SIGINT': '130', 'quit key': '131',
                            'reset button then SIGTERM': '143'}[ending]
                assert status == expected, (ending, status, t.screen())
            finally:
                t.close()


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('tmux',))
