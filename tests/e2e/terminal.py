"""A board whose console is a pseudo-terminal, typed at one key at a time as a person would."""
import os
import re
import termios
import time

import board

KEYS = {
    'up': '\x1b[A', 'down': '\x1b[B', 'right': '\x1b[C', 'left': '\x1b[D',
    'home': '\x1b[H', 'end': '\x1b[F', 'delete': '\x1b[3~', 'backspace': '\x7f', 'tab': '\t',
    'enter': '\r', 'ctrl-a': '\x01', 'ctrl-b': '\x02', 'ctrl-c': '\x03', 'ctrl-d': '\x04', 'ctrl-e': '\x05',
}


class Terminal:
    """Boots build/larkspur with --console=pty (plus `args`) and opens its pseudo-terminal raw."""

    def __init__(self, *args, cwd=None):
        self.board = board.Board('--console=pty', *args, cwd=cwd)
        self.board.out.wait_for('\n')
        match = re.match(rb'uart connected to pseudotty: (/dev/pts/\d+)\n', self.board.out.data)
        assert match, self.board.out.data
        self.fd = os.open(match.group(1), os.O_RDWR | os.O_NOCTTY)
        attrs = termios.tcgetattr(self.fd)
        attrs[3] &= ~(termios.ICANON | termios.ECHO | termios.ISIG | termios.IEXTEN)
        attrs[0] &= ~(termios.ICRNL | termios.IXON)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
        self.console = board.Stream(self.fd)
        self.at = 0

    def type(self, text, delay=0.003):
        """Sends the text one byte at a time, with a short pause after each, like typing."""
        for byte in text.encode():
            os.write(self.fd, bytes([byte]))
            time.sleep(delay)

    def key(self, *names):
        for name in names:
            self.type(KEYS[name])

    def write(self, data):
        """Sends bytes at once (a tool, not a person)."""
        view = memoryview(data.encode() if isinstance(data, str) else data)
        while view:
            n = os.write(self.fd, view)
            view = view[n:]

    def expect(self, text, timeout=board.TIMEOUT):
        """Waits for text after what earlier expectations consumed; returns what came before it."""
        needle = text.encode() if isinstance(text, str) else text
        end = self.console.wait_for(needle, self.at, timeout)
        seen = self.console.data[self.at:end]
        if b'\x1b]' not in needle:
            # The status bar's title sequences are not part of what a person reads.
            seen = board.TITLE.sub(b'', seen)
        self.at = end
        return seen[:len(seen) - len(needle)].decode(errors='replace')

    def close(self):
        self.board.close()
        self.console.close()
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def screen_line(raw):
    """What a VT100 terminal shows for one line of output: applies backspaces, cursor-left
    sequences and erase-to-end-of-line to the text."""
    line = []
    col = 0
    i = 0
    while i < len(raw):
        c = raw[i]
        m = re.match(r'\x1b\[(\d*)([A-Za-z])', raw[i:])
        if m:
            n = int(m.group(1) or 1)
            if m.group(2) == 'D':
                col = max(0, col - n)
            elif m.group(2) == 'C':
                col += n
            elif m.group(2) == 'K':
                del line[col:]
            i += m.end()
            continue
        if c == '\b':
            col = max(0, col - 1)
        elif c == '\r':
            col = 0
        else:
            if col < len(line):
                line[col] = c
            else:
                line.extend(' ' * (col - len(line)))
                line.append(c)
            col += 1
        i += 1
    return ''.join(line)
