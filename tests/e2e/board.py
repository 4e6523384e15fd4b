"""Helpers for end-to-end tests: boot build/larkspur in a scratch directory and watch its output."""
import bisect
import os
import re
import select
import subprocess
import tempfile
import threading
import time

LARKSPUR = os.environ.get('LARKSPUR', os.path.join(os.path.dirname(__file__), '../../build/larkspur'))
# Generous: on a busy machine a boot can take many seconds. Every wait is for an observable event,
# so a long limit only costs time when something is really wrong.
# The status bar's window-title sequence.
TITLE = re.compile(rb'\x1b\]0;.*?\x1b\\', re.S)
TIMEOUT = float(os.environ.get('LARKSPUR_E2E_TIMEOUT', '120'))


class Stream:
    """Collects what a file descriptor delivers, in a thread, so that tests can wait for text in it.

    The thread stops at the end of the stream, on a read error, or at close(). close() returns only
    once the thread has stopped: the caller may then close the descriptor without the thread ever
    reading a later descriptor that reuses its number.
    """

    def __init__(self, fd):
        self.data = b''
        self.cond = threading.Condition()
        self.closed = False
        self._fd = fd
        self._stop_r, self._stop_w = os.pipe()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        poller = select.poll()
        poller.register(self._fd, select.POLLIN)
        poller.register(self._stop_r, select.POLLIN)
        while True:
            events = dict(poller.poll())
            chunk = b''
            if self._stop_r not in events:
                try:
                    chunk = os.read(self._fd, 4096)
                except OSError:
                    pass  # a pseudo-terminal whose other side has gone reads as an error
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
                at = self._find(needle, start)
                if at >= 0:
                    return at
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError(f'{needle!r} not seen; got {self.data!r}')
                self.cond.wait(left)

    def _find(self, needle, start):
        """The offset just after needle at or after start, or -1. The status bar's window-title
        sequences may fall anywhere in the console text, so they are skipped over while matching
        (a needle found as it stands, inside a title or not, counts too); offsets are into the raw
        data all the same."""
        at = self.data.find(needle, start)
        raw_end = at + len(needle) if at >= 0 else -1
        if b'\x1b]' in needle or b'\x1b]' not in self.data:
            return raw_end
        kept = []  # offsets into data of the bytes outside title sequences
        pos = 0
        for m in TITLE.finditer(self.data):
            kept.extend(range(pos, m.start()))
            pos = m.end()
        kept.extend(range(pos, len(self.data)))
        plain = bytes(self.data[i] for i in kept)
        at = plain.find(needle, bisect.bisect_left(kept, start))
        if at < 0 or not needle:
            return raw_end
        plain_end = kept[at + len(needle) - 1] + 1
        # A needle may also be text inside a title (a test watching the status bar): the earlier wins.
        return plain_end if raw_end < 0 else min(raw_end, plain_end)

    def wait_closed(self, timeout=TIMEOUT):
        """Waits until the stream has ended, so that `data` holds everything it delivered."""
        with self.cond:
            if not self.cond.wait_for(lambda: self.closed, timeout):
                raise AssertionError(f'stream still open; got {self.data!r}')

    def close(self):
        if self._stop_w is None:
            return
        os.write(self._stop_w, b'.')
        self.thread.join()
        os.close(self._stop_r)
        os.close(self._stop_w)
        self._stop_w = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Board:
    """A booted board with piped standard streams."""

    def __init__(self, *args, cwd=None, **popen):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = cwd or self.dir.name
        self.proc = subprocess.Popen([LARKSPUR, *args], cwd=self.cwd, stdin=popen.pop('stdin', subprocess.PIPE),
                                     stdout=popen.pop('stdout', subprocess.PIPE), stderr=subprocess.PIPE, **popen)
        self.out = Stream(self.proc.stdout.fileno()) if self.proc.stdout else None
        self.err = Stream(self.proc.stderr.fileno())

    def send(self, data):
        self.proc.stdin.write(data.encode() if isinstance(data, str) else data)
        self.proc.stdin.flush()

    def wait(self, timeout=TIMEOUT):
        """Waits for the process to end and for its output pipes to be read to their end."""
        status = self.proc.wait(timeout)
        for stream in (self.out, self.err):
            if stream:
                stream.wait_closed(timeout)
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.out, self.err):
            if stream:
                stream.close()
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if pipe:
                try:
                    pipe.close()
                except OSError:
                    pass  # unsent input to a process that has gone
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
