"""Key scanning driven from the host as a person would: buttons pressed, matrix keys closed,
shift-register inputs set and decoder rows wired through the --gpio control socket, with the
program printing the events it reads."""
import time

import drive
import runner
from drive import Drive
from gpio_client import Pins, socket_path

# Reads `count` events (or gives up after 30 s), then prints each with its time stamp relative to
# the time stamp taken when the scanner was ready; "end" gives the time stamp after the last read.
READER = '''
import keypad, time
def report(scanner, count):
    start = keypad.Event().timestamp
    print("ready")
    got = []
    deadline = time.monotonic() + 30
    while len(got) < count and time.monotonic() < deadline:
        event = scanner.events.get()
        if event:
            got.append(event)
        else:
            time.sleep(0.005)
    end = keypad.Event().timestamp
    for e in got:
        print("event", e.key_number, "pressed" if e.pressed else "released", e.timestamp - start)
    print("end", end - start, scanner.events.overflowed)
'''


def run(program, host_actions):
    """Boots with the program; once it is ready runs host_actions(pins); returns the events as
    (key, kind, ms after ready) and the final (end ms, overflowed) line."""
    with Drive({'/code.py': READER + program}) as d:
        path = socket_path(d)
        with d.boot(f'--gpio={path}') as b, Pins(path) as pins:
            at = b.out.wait_for('ready\r\n')
            host_actions(pins, b)
            end = b.out.wait_for('\r\nCode done running.', at)
            lines = b.out.data[at:end].decode().split('\r\n')
    events = [(int(k), kind, int(t)) for _, k, kind, t in (l.split() for l in lines if l.startswith('event '))]
    last = [l for l in lines if l.startswith('end ')]
    assert last, lines
    _, end_ms, overflowed = last[0].split()
    return events, int(end_ms), overflowed == 'True'


def check_times(events, end_ms):
    """Time stamps never go back and lie between the scanner's start and the last read."""
    times = [t for _, _, t in events]
    assert times == sorted(times), events
    assert all(0 <= t <= end_ms for t in times), (events, end_ms)


def settle(seconds=0.25):
    """Waits several scan intervals, so that the scanner has seen every change made before."""
    time.sleep(seconds)


def test_keys_report_presses_and_releases_of_a_button():
    program = ('from microcontroller import pin\n'
               'k = keypad.Keys((pin.P_04, pin.P_05), value_when_pressed=False, debounce_threshold=2)\n'
               'report(k, 4)\n')

    def host(pins, b):
        for _ in range(2):
            pins.command('set P_05 0')
            settle()
            pins.command('set P_05 z')
            settle()

    events, end_ms, overflowed = run(program, host)
    assert [(k, kind) for k, kind, _ in events] == [(1, 'pressed'), (1, 'released')] * 2, events
    check_times(events, end_ms)
    # Each level was held for 250 ms: the stamps of the first and the last change lie about 750 ms
    # apart (a generous margin for a busy host).
    assert events[-1][2] - events[0][2] >= 300, events
    assert not overflowed


def test_a_matrix_with_two_keys_down():
    program = ('from microcontroller import pin\n'
               'm = keypad.KeyMatrix((pin.P_01, pin.P_02, pin.P_03), (pin.P_04, pin.P_05, pin.P_06), interval=0.1)\n'
               'report(m, 4)\n')

    def host(pins, b):
        # Keys (row 0, column 1) and (row 2, column 2), each with its diode from column to row.
        pins.command('switch P_05 P_01 on diode')
        pins.command('switch P_06 P_03 on diode')
        settle(0.4)
        pins.command('switch P_05 P_01 off')
        pins.command('switch P_06 P_03 off')

    events, end_ms, _ = run(program, host)
    check_times(events, end_ms)
    presses = [e for e in events if e[1] == 'pressed']
    releases = [e for e in events if e[1] == 'released']
    assert sorted(k for k, _, _ in presses) == [1, 8] and sorted(k for k, _, _ in releases) == [1, 8], events
    assert events.index(presses[-1]) < events.index(releases[0]), events
    # Keys that change in one scan are reported in key order with one time stamp.
    for group in (presses, releases):
        if group[0][2] == group[1][2]:
            assert [k for k, _, _ in group] == [1, 8], events


def test_a_shift_register_chain_numbers_the_second_pin_after_the_first():
    program = ('from microcontroller import pin\n'
               's = keypad.ShiftRegisterKeys(clock=pin.P_10, data=(pin.P_12, pin.P_13), latch=pin.P_11,\n'
               '                             key_count=(8, 4), value_when_pressed=True)\n'
               'report(s, 6)\n')

    def host(pins, b):
        pins.command('shift P_12 clock=P_10 latch=P_11 bits=8 capture=1')
        pins.command('shift P_13 clock=P_10 latch=P_11 bits=4 capture=1')
        pins.command('shift P_12 inputs=0b00000101')
        settle()
        pins.command('shift P_13 inputs=0b0010')
        settle()
        pins.command('shift P_12 inputs=0')
        pins.command('shift P_13 inputs=0')

    events, end_ms, _ = run(program, host)
    check_times(events, end_ms)
    assert [(k, kind) for k, kind, _ in events[:3]] == [(0, 'pressed'), (2, 'pressed'), (9, 'pressed')], events
    assert sorted(k for k, kind, _ in events[3:] if kind == 'released') == [0, 2, 9], events
    assert events[0][2] == events[1][2], 'keys 0 and 2 changed in one scan'


def test_a_decoder_matrix_reports_the_wired_key():
    program = ('import keypad_demux\n'
               'from microcontroller import pin\n'
               'm = keypad_demux.DemuxKeyMatrix((pin.P_20, pin.P_21), (pin.P_22, pin.P_23))\n'
               'print("key", m.row_column_to_key_number(2, 1))\n'
               'report(m, 2)\n')

    def host(pins, b):
        pins.command('decoder P_20 P_21')
        pins.command('switch P_23 Y2 on diode')
        settle()
        pins.command('switch P_23 Y2 off')

    events, end_ms, _ = run(program, host)
    check_times(events, end_ms)
    assert [(k, kind) for k, kind, _ in events] == [(5, 'pressed'), (5, 'released')], events


def test_the_queue_overflows_and_keeps_its_oldest_events():
    # The program reads only after the host has pressed and released the key three times.
    program = ('from microcontroller import pin\n'
               'k = keypad.Keys((pin.P_07,), value_when_pressed=True, max_events=2)\n'
               'print("wired")\n'
               'input()\n'
               'report(k, 3)\n')
    with Drive({'/code.py': READER + program}) as d:
        path = socket_path(d)
        with d.boot(f'--gpio={path}') as b, Pins(path) as pins:
            at = b.out.wait_for('wired\r\n')
            for _ in range(3):
                pins.command('set P_07 1')
                settle(0.1)
                pins.command('set P_07 z')
                settle(0.1)
            b.send('\n')
            at = b.out.wait_for('ready\r\n', at)
            end = b.out.wait_for('\r\nCode done running.', at)
            lines = b.out.data[at:end].decode().split('\r\n')
    got = [l.split()[1:3] for l in lines if l.startswith('event ')]
    assert got == [['0', 'pressed'], ['0', 'released']], lines
    assert [l for l in lines if l.startswith('end ')][0].endswith(' True'), lines


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
