"""board.UART() on the board's second pseudo-terminal, reached the way a person would: with picocom
running in tmux, typing lines to a program and reading its answers."""
import os
import re
import time

import board
import drive
import runner
from drive import Drive, program_output
from test_terminal import Tmux

PROGRAM = '''import board
u = board.UART()
u.timeout = 0.5
while True:
    line = u.readline()
    if line is None:
        continue
    if not line.endswith(b"\\n"):
        u.write(b"partial: " + line + b"\\r\\n")
        continue
    text = line.strip()
    print("got", text)
    u.write(b"pong: " + text + b"\\r\\n")
    if text == b"bye":
        break
# The host leaves meanwhile; then nobody reads: this must neither block nor crash the board.
import time
time.sleep(3)
for i in range(3000):
    u.write(b"after bye %d\\r\\n" % i)
print("done writing")
'''


def test_picocom_exchanges_lines_with_a_program():
    with Drive({'/code.py': PROGRAM}) as d, d.boot() as b:
        at = b.out.wait_for('\n')
        match = re.search(rb'uart_1 connected to pseudotty: (/dev/pts/\d+)\r?\n', b.out.data)
        assert match, b.out.data
        pty = match.group(1).decode()
        t = Tmux(d.dir.name, f'picocom --baud 115200 --omap crlf {pty}')
        try:
            t.wait_for_screen('Terminal ready')
            for word in ['hello', 'second line']:
                t.tmux('send-keys', '-l', word)
                t.tmux('send-keys', 'Enter')
                t.wait_for_screen(f'pong: {word}')
                b.out.wait_for(f"got b'{word}'", at)
            # Typed without Enter: readline gives what arrived once the time-out passes.
            t.tmux('send-keys', '-l', 'half')
            t.wait_for_screen('partial: half')
            t.tmux('send-keys', '-l', 'bye')
            t.tmux('send-keys', 'Enter')
            t.wait_for_screen('pong: bye')
            # Leave picocom (Ctrl-A Ctrl-X): the board's writes now go nowhere.
            t.tmux('send-keys', 'C-a', 'C-x')
            t.wait_for_file('status')
            at = b.out.wait_for('done writing\r\n', at)
            b.out.wait_for('Code done running.', at)
        finally:
            t.close()


ERRORS = '''import busio, board, digitalio
from microcontroller import pin as P
cases = [
    "busio.UART()",
    "busio.UART(P.P_01, P.P_01)",
    "busio.UART(P.P_01, P.P_02, bits=4)",
    "busio.UART(P.P_01, P.P_02, bits=10)",
    "busio.UART(P.P_01, P.P_02, receiver_buffer_size=0)",
    "busio.UART(P.P_01, P.P_02, stop=3)",
    "busio.UART(P.P_01, P.P_02, timeout=101)",
    "busio.UART(P.P_01, P.P_02, parity=2)",
    "busio.UART(P.P_01, P.P_02, baudrate=0)",
    "busio.UART(P.P_01, P.P_02, rs485_dir=P.P_03)",
    "busio.UART(board.LED, P.P_02)",
]
led = digitalio.DigitalInOut(board.LED)
for c in cases:
    try:
        eval(c)
        print(c, "-> no error")
    except Exception as e:
        print(c, "->", type(e).__name__, e)
u = busio.UART(P.P_01, P.P_02, bits=7, parity=busio.UART.Parity.EVEN, stop=2, timeout=0)
print("ok", u.baudrate, u.timeout, u.read(10), u.in_waiting)
for pins in [(P.P_04, P.P_05), (P.P_02, P.P_05)]:
    try:
        busio.UART(*pins)
    except Exception as e:
        print("taken:", type(e).__name__, e)
u.deinit()
with busio.UART(P.P_01, P.P_02) as again:
    print("again", again.in_waiting)
'''

EXPECTED_ERRORS = [
    "busio.UART() -> ValueError tx and rx cannot both be None",
    "busio.UART(P.P_01, P.P_01) -> ValueError Invalid pins",
    "busio.UART(P.P_01, P.P_02, bits=4) -> ValueError bits must be 5-9",
    "busio.UART(P.P_01, P.P_02, bits=10) -> ValueError bits must be 5-9",
    "busio.UART(P.P_01, P.P_02, receiver_buffer_size=0) -> ValueError receiver_buffer_size must be 1-65535",
    "busio.UART(P.P_01, P.P_02, stop=3) -> ValueError stop must be 1-2",
    "busio.UART(P.P_01, P.P_02, timeout=101) -> ValueError timeout must be 0-100",
    "busio.UART(P.P_01, P.P_02, parity=2) -> TypeError parity must be of type Parity, not int",
    "busio.UART(P.P_01, P.P_02, baudrate=0) -> ValueError baudrate out of range",
    "busio.UART(P.P_01, P.P_02, rs485_dir=P.P_03) -> NotImplementedError RS485",
    "busio.UART(board.LED, P.P_02) -> ValueError GREEN_LED in use",
    "ok 9600 0.0 None 0",
    "taken: ValueError All UART peripherals are in use",
    "taken: ValueError P_02 in use",
    "again 0",
]


def test_bad_arguments_give_their_errors():
    with Drive({'/code.py': ERRORS}) as d:
        out = program_output(d.run_program())
    lines = out.split('\r\n')[1:1 + len(EXPECTED_ERRORS)]
    assert lines == EXPECTED_ERRORS, out


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS + ('tmux', 'picocom'))
