"""The supervisor module on the board: supervisor.runtime, settings, ticks, the previous traceback,
and the next code file with its options and stickiness across reloads."""
import drive
import runner
from drive import Drive, program_output

DONE = '\r\nCode done running.\r\n'
WAITING = 'Use CTRL-D to reload.\r\n'

API_PROGRAM = r'''
import supervisor
r = supervisor.runtime
print(r.usb_connected, r.serial_connected, r.serial_bytes_available, r.run_reason)
print(r.autoreload, r.ble_workflow, r.rgb_status_brightness, r.display, r.audio)
def attempt(f):
    try:
        f()
        print("no error")
    except Exception as e:
        print(type(e).__name__, e)
attempt(lambda: r.safe_mode_reason)
attempt(lambda: setattr(r, "ble_workflow", True))
attempt(lambda: supervisor.set_usb_identification(manufacturer="x"))
r.rgb_status_brightness = 7
attempt(lambda: setattr(r, "rgb_status_brightness", 256))
print(r.rgb_status_brightness)
r.autoreload = False
print(r.autoreload)
r.autoreload = True
print(supervisor.get_setting("NUMBER"), supervisor.get_setting("TEXT"), supervisor.get_setting("ABSENT", 5),
      supervisor.get_setting("ABSENT"))
attempt(lambda: supervisor.get_setting("BAD"))
t = supervisor.ticks_ms()
print(type(t).__name__, 0x1FFF0000 <= t < 2 ** 29)
print(supervisor.RunReason.AUTO_RELOAD, supervisor.SafeModeReason)
attempt(lambda: supervisor.set_next_code_file(5))
attempt(lambda: supervisor.set_next_code_file("code.py", working_directory=b"/"))
attempt(lambda: supervisor.set_next_code_file("missing.py"))
attempt(lambda: supervisor.set_next_code_file("code.py", working_directory="/missing"))
attempt(lambda: supervisor.set_next_code_file("code.py", bogus=True))
attempt(lambda: supervisor.reset_terminal(-1, 10))
print(supervisor.get_previous_traceback())
'''

API_EXPECTED = '''False True 0 supervisor.RunReason.STARTUP
True False 255 None None
NotImplementedError 
NotImplementedError 
NotImplementedError 
ValueError brightness must be 0-255
7
False
42 hello 5 None
ValueError Invalid value
int True
supervisor.RunReason.AUTO_RELOAD None
TypeError filename must be of type str or None, not int
TypeError working_directory must be of type str or None, not bytes
ValueError File not found
ValueError Invalid working_directory
TypeError unexpected keyword argument 'bogus'
ValueError x_pixels must be >= 0
None
'''


def test_module_api():
    files = {'/code.py': API_PROGRAM, '/settings.toml': 'NUMBER = 42\nTEXT = "hello"\nBAD = [1, 2]\n'}
    with Drive(files) as d:
        out = program_output(d.run_program())
    assert out == 'code.py output:\r\n' + API_EXPECTED.replace('\n', '\r\n') + DONE, out


def test_previous_traceback_survives_the_reload():
    program = ('import supervisor\n'
               'tb = supervisor.get_previous_traceback()\n'
               'if tb is None:\n'
               '    raise ValueError("first run")\n'
               'print("previous:", repr(tb))\n')
    with Drive({'/code.py': program}) as d, d.boot() as b:
        at = b.out.wait_for('ValueError: first run\r\n')
        at = b.out.wait_for(WAITING, at)
        b.send('\x04')
        # The text as the console printed it, line ends included.
        b.out.wait_for('previous: \'Traceback (most recent call last):\\r\\n  File "code.py", line 4, in <module>\\r\\n'
                       'ValueError: first run\\n\'\r\n', at)


def test_next_code_file_options_and_stickiness():
    code = ('import supervisor\n'
            'print("code.py", supervisor.runtime.run_reason)\n'
            'supervisor.set_next_code_file("/other.py")\n'
            'supervisor.set_next_code_file(None)\n'
            'supervisor.set_next_code_file("/sub/next.py", working_directory="/sub", sticky_on_success=True,\n'
            '                              reload_on_error=True)\n')
    next_py = ('import os\n'
               'n = len(os.listdir("/runs"))\n'
               'open("/runs/%d" % n, "w").close()\n'
               'print("next.py run", n, os.getcwd())\n'
               'if n == 1:\n'
               '    raise ValueError("second run fails")\n')
    files = {'/code.py': code, '/sub/next.py': next_py, '/other.py': 'print("other")\n', '/runs/.keep': ''}
    with Drive(files) as d, d.boot() as b:
        at = b.out.wait_for('code.py supervisor.RunReason.STARTUP\r\n' + DONE)
        at = b.out.wait_for(WAITING, at)
        # The record set during the run is kept for the next one.
        b.send('\x04')
        at = b.out.wait_for('next.py output:\r\nnext.py run 1 /sub\r\n', at)
        # (run 0 is the .keep file)
        at = b.out.wait_for('ValueError: second run fails\r\n', at)
        # reload_on_error restarts without waiting; the record, sticky only on success, is gone.
        at = b.out.wait_for('soft reboot\r\n', at)
        at = b.out.wait_for('code.py output:\r\ncode.py supervisor.RunReason.REPL_RELOAD\r\n', at)
        at = b.out.wait_for(WAITING, at)
        assert b'other' not in b.out.data
        b.send('\x04')
        at = b.out.wait_for('next.py run 2 /sub\r\n' + DONE, at)
        at = b.out.wait_for(WAITING, at)
        # Sticky on success: the same file again.
        b.send('\x04')
        at = b.out.wait_for('next.py run 3 /sub\r\n' + DONE, at)
        at = b.out.wait_for(WAITING, at)


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
