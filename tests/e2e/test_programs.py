"""Programs from the drive: the main program with modules and a package under /lib, the start-up
script and boot_out.txt, the order of program names, and files passing between a program and the
host's FAT tools."""
import re
import time

import board
import drive
import runner
from drive import Drive, program_output

BANNER = ('Ambergate Larkspur 11.0.0-alpha.3 on 2026-11-12; Native simulator - native_sim with native (Zephyr)\r\n'
          'Board ID:native_native_sim\r\n')
DONE = '\r\nCode done running.\r\n'


def test_main_program_imports_modules_and_a_package_from_lib():
    files = {
        '/lib/helper.py': 'VALUE = 42\nprint("helper loaded")\n',
        '/lib/shapes/__init__.py': 'from .square import area as square_area\nNAME = "shapes"\n',
        '/lib/shapes/square.py': 'def area(side):\n    return side * side\n',
        '/code.py': ('import helper\n'
                     'import shapes\n'
                     'from shapes import square\n'
                     'import helper\n'
                     'print("value", helper.VALUE)\n'
                     'print(shapes.NAME, shapes.square_area(3), square.area(4))\n'
                     'print(helper.__file__, square.__file__)\n'),
    }
    with Drive(files) as d:
        out = program_output(d.run_program())
    assert out == ('code.py output:\r\n'
                   'helper loaded\r\n'
                   'value 42\r\n'
                   'shapes 9 16\r\n'
                   '/lib/helper.py /lib/shapes/square.py\r\n' + DONE), out


def test_an_uncaught_error_is_reported_with_its_traceback():
    with Drive({'/code.py': 'x = 1\nraise ValueError("bad value")\n'}) as d:
        out = program_output(d.run_program())
    assert out == ('code.py output:\r\n'
                   'Traceback (most recent call last):\r\n'
                   '  File "code.py", line 2, in <module>\r\n'
                   'ValueError: bad value\r\n' + DONE), out


def test_boot_out_holds_the_start_up_output_and_is_rewritten_only_when_it_changes():
    with Drive({'/boot.py': 'print("booting", 1 + 1)\n', '/code.py': 'print("main")\n'}) as d:
        console = d.run_program()
        boot_out = d.get('/boot_out.txt').decode()
        assert re.fullmatch(re.escape(BANNER) + r'UID:[0-9A-F]{64}\r\nboot\.py output:\r\nbooting 2\r\n', boot_out), \
            boot_out
        # The console showed the same, and the main program's output is not in the file.
        assert boot_out in console.replace('\x1b[2K\x1b[0G', ''), console
        assert 'main' not in boot_out

        # The same output again: the drive is not written at all.
        before = d.image_bytes()
        d.run_program()
        assert d.image_bytes() == before

        # Output past 486 bytes is cut there and marked; the file never exceeds 512 bytes.
        d.put('/boot.py', 'print("x" * 600)\nprint("never captured")\n')
        console = d.run_program()
        boot_out = d.get('/boot_out.txt')
        assert len(boot_out) == 512, boot_out
        assert boot_out.endswith(b'x' * 20 + b'[truncated due to length]\n'), boot_out
        assert 'never captured' in console, 'the console still shows everything'


def test_start_up_script_names_in_order():
    with Drive({'/boot.txt': 'print("from boot.txt")\n'}) as d:
        d.run_program()
        assert b'boot.txt output:\r\nfrom boot.txt\r\n' in d.get('/boot_out.txt')
        d.put('/boot.py', 'print("from boot.py")\n')
        d.run_program()
        assert b'boot.py output:\r\nfrom boot.py\r\n' in d.get('/boot_out.txt')


def test_main_program_names_and_the_doubled_extension_warning():
    with Drive({'/code.txt': 'print("from code.txt")\n'}) as d:
        assert program_output(d.run_program()) == 'code.txt output:\r\nfrom code.txt\r\n' + DONE
        d.delete('/code.txt')
        assert program_output(d.run_program()) == 'code.py output:\r\nHello World!\r\n' + DONE
        d.delete('/code.py')
        d.put('/main.txt', 'print("from main.txt")\n')
        assert program_output(d.run_program()) == 'main.txt output:\r\nfrom main.txt\r\n' + DONE
        d.delete('/main.txt')
        d.put('/code.py.py', 'print("twice")\n')
        assert program_output(d.run_program()) == ('code.py.py output:\r\ntwice\r\n'
                                                   'WARNING: Your code filename has two extensions\r\n' + DONE)
        d.delete('/code.py.py')
        # No program at all: the run ends at once.
        console = d.run_program()
        assert ' output:\r\n' not in console.split(BANNER)[-1], console
        assert console.endswith(DONE)


def test_files_pass_between_a_program_and_the_host_tools():
    program = ('with open("/from_host.txt") as f:\n'
               '    print("read:", f.read().strip())\n'
               'with open("/from_program.txt", "w") as f:\n'
               '    f.write("written by the program\\n")\n'
               '    f.flush()\n'
               'with open("/bytes.bin", "wb") as f:\n'
               '    f.write(bytes(range(256)))\n'
               'import os\n'
               'os.sync()\n'
               'print("synced")\n'
               'while True:\n'
               '    pass\n')
    with Drive({'/from_host.txt': 'from the host\n', '/code.py': program}) as d:
        with d.boot() as b:
            b.out.wait_for('synced\r\n')
            assert b'read: from the host\r\n' in b.out.data
            # The program is still running: what it flushed is on the flash image already.
            assert d.get('/from_program.txt') == b'written by the program\n'
            assert d.get('/bytes.bin') == bytes(range(256))


WAIT_MESSAGE = ('\x1b[2K\x1b[0GAuto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n'
                '\r\nPress any key to enter the REPL. Use CTRL-D to reload.\r\n')


def test_after_the_program_the_board_waits_for_a_key():
    program = 'import sys\nprint("run")\nif "/stop" in sys.path:\n    sys.exit()\n'
    with Drive({'/code.py': program}) as d:
        with d.boot() as b:
            end = b.out.wait_for(DONE)
            assert program_output(b.out.data[:end].decode()) == 'code.py output:\r\nrun\r\n' + DONE, b.out.data
            at = b.out.wait_for(WAIT_MESSAGE, end)
            assert b.out.data[end:at] == WAIT_MESSAGE.encode(), b.out.data[end:]
            # Nothing happens until a key comes.
            time.sleep(1)
            assert b.proc.poll() is None and len(b.out.data) == at, b.out.data[at:]
            # Ctrl-D runs the program again; any other key is taken by the prompt.
            b.send('\x04')
            end = b.out.wait_for('soft reboot\r\n', at)
            end = b.out.wait_for(DONE, end)
            assert program_output(b.out.data[:end].decode()) == 'code.py output:\r\nrun\r\n' + DONE, b.out.data
            at = b.out.wait_for(WAIT_MESSAGE, end)
            b.send('x')
            at = b.out.wait_for('>>> ', at)
            assert b'output:' not in b.out.data[end:], b.out.data[end:]
        # A program that ends with sys.exit() is followed by the prompt without the wait.
        d.put('/code.py', 'import sys\nsys.path.append("/stop")\n' + program)
        with d.boot() as b:
            end = b.out.wait_for(DONE)
            assert program_output(b.out.data[:end].decode()) == 'code.py output:\r\nrun\r\n' + DONE, b.out.data
            b.out.wait_for('>>> ', end)
            assert b'Press any key' not in b.out.data[end:], b.out.data[end:]


if __name__ == '__main__':
    runner.main(globals(), tools=drive.TOOLS)
