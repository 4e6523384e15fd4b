"""Helpers for end-to-end tests: boot build/larkspur in a scratch directory and watch its output."""
import os
import subprocess
import tempfile
import threading
import time

LARKSPUR = os.environ.get('LARKSPUR', os.path.join(os.path.dirname(__file__), '../../build/larkspur'))
TIMEOUT = 60  # generous: the machine may be busy


class Stream:
    """Collects a byte stream in a thread so that tests can wait for text in it."""

    def __init__(self, read):
        self.data = b''
        self.cond = threading.Condition()
        self.closed = False
        self.thread = threading.Thread(target=self._pump, args=(read,), daemon=True)
        self.thread.start()

    def _pump(self, read):
        while True:
            try:
                chunk = read()
            except OSError:
                chunk = b''
            with self.cond:
                if not chunk:
                    self.closed = True
                    self.cond.notify_all()
                    return
                self.data += chunk
                self.cond.notify_all()

    def wait_for(self, text, start=0, timeout=TIMEOUT):
        """Waits until `text` appears at or after `start`; returns the offset after it."""
        needle = text.encode() if isinstance(text, str) else text
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                at = self.data.find(needle, start)
                if at >= 0:
                    return at + len(needle)
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f'{needle!r} not seen; got {self.data!r}')
                self.cond.wait(left)


class Board:
    """A booted board with piped standard streams."""

    def __init__(self, *args, cwd=None, **popen):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = cwd or self.dir.name
        self.proc = subprocess.Popen([LARKSPUR, *args], cwd=self.cwd, stdin=popen.pop('stdin', subprocess.PIPE),
                                     stdout=popen.pop('stdout', subprocess.PIPE), stderr=subprocess.PIPE, **popen)
        self.out = Stream(lambda: os.read(self.proc.stdout.fileno(), 4096)) if self.proc.stdout else None
        self.err = Stream(lambda: os.read(self.proc.stderr.fileno(), 4096))

    def send(self, data):
        self.proc.stdin.write(data.encode() if isinstance(data, str) else data)
        self.proc.stdin.flush()

    def wait(self, timeout=TIMEOUT):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run(*args, timeout=TIMEOUT, cwd=None):
    """Runs the board to its end with no input; returns the completed process."""
    with tempfile.TemporaryDirectory() as scratch:
        return subprocess.run([LARKSPUR, *args], cwd=cwd or scratch, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
