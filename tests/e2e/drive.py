"""Helpers for end-to-end tests that put files on a fresh CANOPY drive with the host's FAT tools
and boot the board over it."""
import os
import re
import subprocess
import tempfile

import board

ERASE_LINE = '\x1b[2K\x1b[0G'


TITLE = re.compile('\x1b\\]0;[^\x1b]*\x1b\\\\')


def program_output(console):
    """The main program's part of the console text: from its "<name> output:" header on, without
    the status bar's window-title sequences (a terminal shows those in its title, not its text)."""
    console = TITLE.sub('', console)
    at = console.rfind(' output:\r\n')
    assert at >= 0, console
    return console[console.rfind(ERASE_LINE, 0, at) + len(ERASE_LINE):]

# The mtools commands the drive helpers run; a test file that uses them names them to runner.main.
TOOLS = ('mcopy', 'mtype', 'mmd', 'mdir')


def tool(*args, check=True):
    env = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8')
    r = subprocess.run(args, capture_output=True, env=env, timeout=60)
    if check and r.returncode != 0:
        raise AssertionError(f'{args}: {r.stdout!r} {r.stderr!r}')
    return r


class Drive:
    """A flash image holding a freshly made drive, in a scratch directory."""

    def __init__(self, files=None, remove=()):
        self.dir = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.dir.name, 'flash.bin')
        # A first boot that ends at its first reset makes the default drive.
        proc = board.run('--port-resets=1', '--console=stdio', f'--flash={self.image}', cwd=self.dir.name)
        assert proc.returncode == 0, proc
        for path in remove:
            self.delete(path)
        for path, content in (files or {}).items():
            self.put(path, content)

    def put(self, path, content):
        """Writes a file (str or bytes); its directories are made as needed."""
        parts = path.strip('/').split('/')
        for i in range(1, len(parts)):
            d = '::/' + '/'.join(parts[:i])
            if tool('mdir', '-i', self.image, d, check=False).returncode != 0:
                tool('mmd', '-i', self.image, d)
        local = os.path.join(self.dir.name, 'upload')
        with open(local, 'wb') as f:
            f.write(content.encode() if isinstance(content, str) else content)
        tool('mcopy', '-o', '-i', self.image, local, '::/' + '/'.join(parts))

    def mkdir(self, path):
        tool('mmd', '-i', self.image, '::' + path)

    def delete(self, path):
        tool('mdel', '-i', self.image, '::' + path)

    def get(self, path):
        """The file's bytes, or None when it does not exist."""
        r = tool('mtype', '-i', self.image, '::' + path, check=False)
        return r.stdout if r.returncode == 0 else None

    def image_bytes(self):
        with open(self.image, 'rb') as f:
            return f.read()

    def boot(self, *args):
        """A board over this drive with the console on standard input and output."""
        return board.Board('--console=stdio', f'--flash={self.image}', *args, cwd=self.dir.name)

    def run_program(self, timeout=board.TIMEOUT):
        """Boots, waits until the main program has run, and returns the whole console text up to
        and including "Code done running.", without the status bar's window-title sequences."""
        with self.boot() as b:
            end = b.out.wait_for('\r\nCode done running.\r\n', timeout=timeout)
            return TITLE.sub('', b.out.data[:end].decode(errors='replace'))

    def close(self):
        self.dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
