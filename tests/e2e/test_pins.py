"""Pins a person can see and press: a program's LED seen from the host, a button pressed from the
host with tools/pins, the status indicator after a program, the control language's errors, and
pins given back between runs."""
import os
import subprocess
import sys

import board
import drive
import runner
from drive import Drive, program_output
from gpio_client import Pins, socket_path

TOOL = os.path.join(os.environ.get('LARKSPUR_SOURCE_DIR', os.path.join(os.path.dirname(__file__), '..', '..')),
                    'tools', 'pins')


def pins_tool(path, *words):
    return subprocess.run([sys.executable, TOOL, '--socket', path, *words], capture_output=True, text=True,
                          timeout=board.TIMEOUT)


def test_a_blinking_led_is_seen_toggling_from_the_host():
    program = ('import board, digitalio, time\n'
               'led = digitalio.DigitalInOut(board.LED)\n'
               'led.switch_to_output()\n'
               'input()\n'
               'for i in range(6):\n'
               '    led.value = not led.value\n'
               '    time.sleep(0.05)\n'
               'print("blinked")\n'
               'input()\n')
    with Drive({'/code.py': program}) as d:
        path = socket_path(d)
        with d.boot(f'--gpio={path}') as b, Pins(path) as pins:
            b.out.wait_for('code.py output:')
            pins.command('watch')
            assert pins.command('get LED') == ['P_00 out 0 GREEN_LED LED LED0']
            b.send('\n')
            b.out.wait_for('blinked')
            events = pins.wait_events(lambda e: len(e) >= 6)
            assert [(p, v) for _, p, v in events] == [('P_00', 1), ('P_00', 0)] * 3, events
            # The host saw the levels change over about as long as the program took (five sleeps of
            # 50 ms between the first change and the last), not all at once.
            span = events[5][0] - events[0][0]
            assert span >= 0.15, events
            assert pins.command('get board.LED') == ['P_00 out 0 GREEN_LED LED LED0']
            b.send('\n')
            # After the program the status indicator takes the pin and blinks once.
            b.out.wait_for('Code done running.')
            events = pins.wait_events(lambda e: len(e) >= 8)
            assert [(p, v) for _, p, v in events[6:8]] == [('P_00', 1), ('P_00', 0)], events


def test_a_program_waiting_on_a_button_sees_a_press_from_the_host():
    program = ('import digitalio, microcontroller, time\n'
               'button = digitalio.DigitalInOut(microcontroller.pin.P_05)\n'
               'button.switch_to_input(pull=digitalio.Pull.UP)\n'
               'print("waiting", button.value)\n'
               'while button.value:\n'
               '    time.sleep(0.01)\n'
               'print("pressed", button.value)\n'
               'while not button.value:\n'
               '    time.sleep(0.01)\n'
               'print("released", button.value)\n')
    with Drive({'/code.py': program}) as d:
        path = socket_path(d)
        with d.boot(f'--gpio={path}') as b:
            at = b.out.wait_for('waiting True\r\n')
            r = pins_tool(path, 'get', 'P_05')
            assert r.returncode == 0 and r.stdout == 'P_05 in-up 1\n', r
            r = pins_tool(path, '--hold', '0.3', 'press', 'P_05')
            assert r.returncode == 0, r
            at = b.out.wait_for('pressed False\r\n', at)
            b.out.wait_for('released True\r\n', at)


def test_the_control_language_reports_bad_commands():
    with Drive({'/code.py': 'input()\n'}) as d:
        path = socket_path(d)
        with d.boot(f'--gpio={path}') as b, Pins(path) as pins:
            b.out.wait_for('code.py output:')
            bad = {
                'get P_32': "error: unknown pin 'P_32'",
                'get': "error: unknown command 'get'; try help",
                'set P_05 2': 'error: level must be 0, 1 or z',
                'set NOPE 1': "error: unknown pin 'NOPE'",
                'switch P_01 P_01 on': 'error: a switch needs two different ends',
                'switch P_01 P_02 maybe': 'error: a switch is on or off',
                'switch P_01 Y99 on': "error: unknown pin 'Y99'",
                'decoder P_01 P_02 P_03 P_04 P_05': 'error: at most 4 address lines',
                'shift P_03 clock=P_01 bits=8': 'error: a shift register needs clock=, latch= and bits=',
                'shift P_03 clock=P_01 latch=P_02 bits=65': "error: bad value '65' for bits",
                'shift P_03 inputs=1': 'error: no shift register on P_03',
                'shift P_03 speed=1': "error: unknown option 'speed'",
                '': 'error: empty command; try help',
                'x' * 2000: 'error: line too long',
            }
            for command, error in bad.items():
                r = pins_tool(path, *command.split()) if command and len(command) < 100 else None
                if r is not None:
                    assert r.returncode == 1 and r.stdout.strip() == error, (command, r)
            # The raw socket answers the empty line and an over-long line too, and stays usable.
            pins.sock.sendall(b'\n')
            with pins.cond:
                pins.cond.wait_for(lambda: pins.replies)
                assert pins.replies.pop(0) == bad['']
            pins.sock.sendall(b'x' * 2000)
            with pins.cond:
                pins.cond.wait_for(lambda: pins.replies)
                assert pins.replies.pop(0) == bad['x' * 2000]
            pins.sock.sendall(b'\n')
            with pins.cond:
                pins.cond.wait_for(lambda: pins.replies)
                pins.replies.pop(0)
            assert len(pins.command('pins')) == 32
            assert pins.command('set 5 1') == []
            assert pins.command('get P_05') == ['P_05 off 1 host=1']
            assert pins.command('unwire') == []
            assert pins.command('get 5') == ['P_05 off 0']
            r = pins_tool(os.path.join(d.dir.name, 'nothing-here'), 'pins')
            assert r.returncode != 0 and 'cannot connect' in r.stderr, r


def test_pins_are_given_back_between_runs():
    # The program keeps its pin to the end, and the status indicator uses it while the board waits;
    # the next run (Ctrl-D) can claim it again.
    program = ('import board, digitalio\n'
               'led = digitalio.DigitalInOut(board.LED)\n'
               'led.switch_to_output(True)\n'
               'print("claimed", led.value)\n')
    with Drive({'/code.py': program}) as d:
        with d.boot() as b:
            at = b.out.wait_for('claimed True\r\n')
            at = b.out.wait_for('Press any key to enter the REPL', at)
            b.send('\x04')
            at = b.out.wait_for('soft reboot', at)
            at = b.out.wait_for('claimed True\r\n', at)
            assert b'in use' not in b.out.data, b.out.data


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
