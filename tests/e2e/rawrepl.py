"""A small client of the board's raw REPL, as upload tools speak it: enter raw mode, run code
from a buffer, or send it by raw paste within the board's flow-control window."""
import os
import select
import time

import board


class RawReplError(AssertionError):
    pass


class RawRepl:
    """Talks to a console file descriptor (a pseudo-terminal) that is already at a prompt."""

    def __init__(self, fd, timeout=board.TIMEOUT):
        self.fd = fd
        self.timeout = timeout
        self.pending = b''
        self.window_grants = 0

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise RawReplError(f'timed out; pending {self.pending[-200:]!r}')
        ready, _, _ = select.select([self.fd], [], [], left)
        if ready:
            chunk = os.read(self.fd, 65536)
            if not chunk:
                raise RawReplError('console closed')
            self.pending += chunk

    def read_until(self, marker):
        """Everything up to and including marker."""
        deadline = time.monotonic() + self.timeout
        while marker not in self.pending:
            self._fill(deadline)
        at = self.pending.index(marker) + len(marker)
        data, self.pending = self.pending[:at], self.pending[at:]
        return data

    def read_exactly(self, n):
        deadline = time.monotonic() + self.timeout
        while len(self.pending) < n:
            self._fill(deadline)
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def _poll_byte(self):
        """One byte if the board has sent one, else None, without waiting."""
        if not self.pending:
            ready, _, _ = select.select([self.fd], [], [], 0)
            if ready:
                self.pending += os.read(self.fd, 65536)
        if not self.pending:
            return None
        b, self.pending = self.pending[:1], self.pending[1:]
        return b

    def write(self, data):
        view = memoryview(data)
        while view:
            n = os.write(self.fd, view)
            view = view[n:]

    def enter(self):
        """From the friendly prompt: Ctrl-C twice, then Ctrl-A."""
        self.write(b'\r\x03\x03\x01')
        self.read_until(b'raw REPL; CTRL-B to exit\r\n>')
        self.pending = b''

    def leave(self):
        self.write(b'\x02')
        self.read_until(b'>>> ')

    def _result(self):
        """Output and error text of a run; the board then waits at ">" again."""
        output = self.read_until(b'\x04')[:-1]
        error = self.read_until(b'\x04')[:-1]
        self.read_until(b'>')
        return output, error

    def exec_buffer(self, source):
        """Runs source sent whole and ended by Ctrl-D."""
        self.write(source.encode() if isinstance(source, str) else source)
        self.write(b'\x04')
        assert self.read_exactly(2) == b'OK', self.pending
        return self._result()

    def exec_paste(self, source):
        """Runs source sent by raw paste, never more than the granted window ahead."""
        data = source.encode() if isinstance(source, str) else source
        self.write(b'\x05A\x01')
        header = self.read_exactly(2)
        if header != b'R\x01':
            raise RawReplError(f'raw paste refused: {header!r}')
        window = int.from_bytes(self.read_exactly(2), 'little')
        assert self.read_exactly(1) == b'\x01'
        credit = window
        sent = 0
        deadline = time.monotonic() + self.timeout
        while sent < len(data):
            b = self._poll_byte()
            while b is None and credit == 0:
                self._fill(deadline)
                b = self._poll_byte()
            if b == b'\x01':
                credit += window
                self.window_grants += 1
            elif b == b'\x04':
                # The board stopped taking source (an error while compiling): end the transfer.
                self.write(b'\x04')
                return self._result()
            elif b is not None:
                raise RawReplError(f'unexpected byte {b!r} during raw paste')
            n = min(credit, len(data) - sent)
            if n:
                self.write(data[sent:sent + n])
                sent += n
                credit -= n
        self.write(b'\x04')
        # Grants may still come before the board acknowledges the end of the source.
        while True:
            b = self.read_exactly(1)
            if b == b'\x04':
                break
            if b != b'\x01':
                raise RawReplError(f'unexpected byte {b!r} after raw paste')
            self.window_grants += 1
        return self._result()
