"""A client of the board's --gpio control socket for end-to-end tests: commands, and a thread that
collects the level changes the board reports."""
import os
import socket
import threading
import time

import board


class Pins:
    """A connection to a booted board's pins; `events` collects (seconds since connect, pin, level)."""

    def __init__(self, path, timeout=board.TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.start = time.monotonic()
        self.events = []
        self.replies = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()

    def _pump(self):
        buffer = b''
        while True:
            try:
                chunk = self.sock.recv(4096)
            except OSError:
                chunk = b''
            if not chunk:
                with self.cond:
                    self.replies.append(None)
                    self.cond.notify_all()
                return
            buffer += chunk
            while b'\n' in buffer:
                line, _, buffer = buffer.partition(b'\n')
                text = line.decode()
                with self.cond:
                    if text.startswith('event '):
                        _, pin, level = text.split()
                        self.events.append((time.monotonic() - self.start, pin, int(level)))
                    else:
                        self.replies.append(text)
                    self.cond.notify_all()

    def command(self, text):
        """Sends a command; returns its data lines, or raises AssertionError with its error."""
        self.sock.sendall(text.encode() + b'\n')
        lines = []
        with self.cond:
            while True:
                if not self.cond.wait_for(lambda: self.replies, board.TIMEOUT):
                    raise AssertionError(f'no answer to {text!r}')
                line = self.replies.pop(0)
                if line is None:
                    raise AssertionError(f'connection closed during {text!r}')
                if line == 'ok':
                    return lines
                if line.startswith('error: '):
                    raise AssertionError(f'{text!r}: {line}')
                lines.append(line)

    def wait_events(self, predicate, timeout=board.TIMEOUT):
        """Waits until predicate(events) holds; returns the events."""
        with self.cond:
            if not self.cond.wait_for(lambda: predicate(self.events), timeout):
                raise AssertionError(f'events never matched; got {self.events}')
            return list(self.events)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def socket_path(drive):
    return os.path.join(drive.dir.name, 'gpio')
